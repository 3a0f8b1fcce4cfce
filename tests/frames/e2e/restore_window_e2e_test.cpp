// End to end under the display: a folder is backed up to the stand-in by the engine, then a
// marked sub-folder and one single file are restored through the restore window into an empty
// download folder, and come back byte for byte.
#include <gtest/gtest.h>
#include <wx/checkbox.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cloud_cache/cache_schema.h"
#include "cloud_cache/entry_mapper.h"
#include "engine.h"
#include "sqlitedb.h"
#include "testing/gui/input.h"
#include "testing/gui/pump.h"
#include "testing/standin.h"
#include "testing/temp_dir.h"
#include "ui/advanced_button.h"
#include "ui/frames/restore/columns_view.h"
#include "ui/frames/restore/restore_frame.h"
#include "ui/frames/restore/restore_presenter.h"

namespace {

using namespace std::chrono_literals;
using testing_support::pump_until;

constexpr char kUser[] = "restorer@e2e.test";
constexpr char kPassword[] = "correct horse";

void put(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  testing_support::write_file(path, content);
}

std::string pattern(size_t size, unsigned seed) {
  std::string out(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : out) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

// Every regular file below `folder`, by path relative to it, with its content.
std::map<std::string, std::string> files_below(const std::string& folder) {
  std::map<std::string, std::string> out;
  if (!std::filesystem::exists(folder)) return out;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    if (!item.is_regular_file()) continue;
    out[std::filesystem::relative(item.path(), folder).string()] =
        testing_support::read_file(item.path().string());
  }
  return out;
}

FolderViewRow* row_named(const ColumnsView& column, const std::string& name) {
  for (FolderViewRow* row : column.GetShownRows()) {
    if (row->GetName().utf8_string() == name) return row;
  }
  return nullptr;
}

void tick(FolderViewRow& row) {
  row.GetCheckBox()->SetValue(true);
  wxCommandEvent event(wxEVT_CHECKBOX, row.GetCheckBox()->GetId());
  event.SetEventObject(row.GetCheckBox());
  event.SetInt(1);
  row.GetCheckBox()->GetEventHandler()->ProcessEvent(event);
}

TEST(RestoreWindowEndToEnd, MarkedFolderAndFileComeBackByteForByte) {
  testing_support::standin_service standin;
  standin.add_account(kUser, kPassword);
  testing_support::temp_dir local;
  const std::string photos = local.file("photos");
  put(photos + "/2023/summer/beach.jpg", pattern(300000, 1));
  put(photos + "/2023/summer/nested/deep \xc3\xa5.txt", "deep\n");
  put(photos + "/2023/winter/snow.jpg", pattern(5000, 2));
  put(photos + "/2024/spring.png", pattern(70000, 3));
  put(photos + "/readme.txt", "not restored\n");

  headless::engine_options options;
  options.api = standin.base_url();
  options.api.pop_back();
  options.ca_file = standin.ca_file();
  options.watcher_latency = 100ms;
  options.retry_delay = 500ms;
  headless::engine engine(options);
  engine.login(kUser, kPassword, 30s);
  ASSERT_TRUE(engine.wait_for_scans(engine.start_backup({photos}), 60s));
  ASSERT_TRUE(engine.wait_for_transfers(120s));
  engine.sync().Stop();

  testing_support::temp_dir downloads;
  {
    Settings::Guard lock = engine.session().GetSettings().Lock();
    engine.session().GetUserSettings().SetDownloadPath(downloads.path());
  }
  // The second connection on the user's file, as the application opens it at login.
  qor::sqlitedb restore_db(engine.database_path());
  qor::cache keys;
  qor::entry_mapper writer(restore_db, keys);
  RestorePresenter presenter(engine.session(), restore_db, engine.io(), engine.cache(),
                             engine.entries(), writer);
  int queue_shown = 0;
  RestoreFrame::Options frame_options;
  frame_options.show_download_queue = [&queue_shown] { ++queue_shown; };
  auto* frame = new RestoreFrame(presenter, frame_options);
  presenter.SetView(frame);
  frame->Show();

  // The ready cache is refreshed first; its states bring the browser up.
  ASSERT_TRUE(pump_until([&] { return !frame->IsLoading(); }, 60s));
  const std::string device = engine.session().GetSettings().GetDeviceName();
  const std::string device_shown = device.substr(device.find('_') + 1);
  // Down the local path, one column a level.
  std::vector<std::string> steps{device_shown};
  for (const auto& part : std::filesystem::path(photos).relative_path()) steps.push_back(part);
  for (size_t level = 0; level < steps.size(); ++level) {
    ColumnsView& column = *frame->GetColumns()[level];
    ASSERT_TRUE(pump_until([&] { return row_named(column, steps[level]) != nullptr; }, 20s))
        << steps[level];
    testing_support::left_down(*row_named(column, steps[level]));
    ASSERT_TRUE(pump_until([&] { return frame->GetDepth() == static_cast<int>(level) + 1; }));
  }
  // In "photos": open 2023, mark "summer" there, and the single file "spring.png" in 2024.
  ColumnsView& in_photos = *frame->GetColumns()[steps.size()];
  ASSERT_TRUE(pump_until([&] { return row_named(in_photos, "2023") != nullptr; }));
  testing_support::left_down(*row_named(in_photos, "2023"));
  ColumnsView* in_2023 = nullptr;
  ASSERT_TRUE(pump_until([&] {
    if (frame->GetColumns().size() <= steps.size() + 1) return false;
    in_2023 = frame->GetColumns()[steps.size() + 1];
    return row_named(*in_2023, "summer") != nullptr;
  }));
  tick(*row_named(*in_2023, "summer"));
  testing_support::left_down(*row_named(in_photos, "2024"));
  ColumnsView* in_2024 = frame->GetColumns()[steps.size() + 1];
  ASSERT_TRUE(pump_until([&] { return row_named(*in_2024, "spring.png") != nullptr; }));
  tick(*row_named(*in_2024, "spring.png"));

  // Restore at once: the marks still being written count.
  testing_support::click(*frame->GetRestoreButton());
  ASSERT_TRUE(pump_until([&] { return queue_shown == 1; }));
  const std::string restored = downloads.path() + "/" + device_shown + photos;
  ASSERT_TRUE(pump_until([&] { return files_below(restored).size() == 3; }, 120s));
  ASSERT_TRUE(engine.wait_for_transfers(60s));

  const std::map<std::string, std::string> expected{
      {"2023/summer/beach.jpg", pattern(300000, 1)},
      {"2023/summer/nested/deep \xc3\xa5.txt", "deep\n"},
      {"2024/spring.png", pattern(70000, 3)},
  };
  EXPECT_EQ(files_below(restored), expected);
  EXPECT_EQ(files_below(downloads.path()).size(), 3u);
  // The marks are gone and the browser is back at the devices.
  EXPECT_EQ(engine.entries().get_selected_file_count(), 0u);
  EXPECT_TRUE(pump_until([&] { return frame->GetDepth() == 0; }));

  presenter.SetView(nullptr);
  frame->Destroy();
  testing_support::pump_pending();
}

}  // namespace
