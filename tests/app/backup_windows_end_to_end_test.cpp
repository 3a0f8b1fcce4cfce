// The program against the stand-in: a folder chosen in the folder selection window is backed
// up, its files pass through the transfer-queue window's rows into its history and the cloud;
// removed again, its queued uploads go and nothing of it goes to the cloud's trash.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "launcher_fixture.h"
#include "service/backup_service.h"
#include "service/cache_service.h"
#include "testing/gui/input.h"
#include "testing/temp_dir.h"
#include "ui/advanced_button.h"
#include "ui/frames/folder_selection/folder_selection_frame.h"
#include "ui/frames/transfer_queue/transfer_queue_frame.h"
#include "ui/progress_panel.h"
#include "ui/recycle_panel.h"

namespace {

using app_testing::kPassword;
using app_testing::LauncherTest;

constexpr int kFiles = 6;
constexpr size_t kFileSize = 96 * 1024;
// Slow enough that uploads are still queued when the folder goes again.
constexpr uint64_t kUploadBytesPerSecond = 96 * 1024;

class BackupWindowsTest : public LauncherTest {
 protected:
  void click(AdvancedButton* button) {
    testing_support::click(*button);
    testing_support::pump_pending();
  }
  // Files the stand-in holds for the user below `folder`, and which of them are in the trash.
  std::set<std::string> InCloud(const std::string& folder, bool trashed) {
    rapidjson::Document state;
    state.Parse(standin_.control("files/state", {{"username", user_}}).c_str());
    std::set<std::string> names;
    if (!state.IsObject() || !state.HasMember("files")) return names;
    for (const auto& row : state["files"].GetArray()) {
      const std::string path = row[0].GetString();
      const auto& entry = row[1];
      const bool in_trash = entry.HasMember("trash") && !entry["trash"].IsNull();
      if (in_trash == trashed && path.find(folder + "/") != std::string::npos) {
        names.insert(path.substr(path.rfind('/') + 1));
      }
    }
    return names;
  }
  static std::vector<wxString> ShownNames(ui::RecyclePanel& list) {
    std::vector<wxString> names;
    for (wxPanel* row : list.GetRows()) {
      if (row->IsShown()) {
        names.push_back(dynamic_cast<ProgressPanel*>(row)->GetNameText()->GetLabelText());
      }
    }
    return names;
  }
};

TEST_F(BackupWindowsTest, AChosenFolderIsBackedUpThroughTheWindowsAndRemovedWithoutTrash) {
  testing_support::temp_dir home;
  const std::string folder = home.file("Photos");
  std::filesystem::create_directories(folder);
  std::set<std::string> names;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "img" + std::to_string(i) + ".jpg";
    testing_support::write_file(folder + "/" + name,
                                std::string(kFileSize, static_cast<char>('a' + i)));
    names.insert(name);
  }
  Remember(user_, kPassword);
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitFor([&] { return DatabaseOpen() && composition_->cache.IsReady(); }));
  ASSERT_TRUE(WaitFor([&] { return !composition_->backup.IsActive(); }));
  composition_->curl.set_max_send_speed(kUploadBytesPerSecond);

  auto* queue = dynamic_cast<TransferQueueFrame*>(launcher_->GetTransferQueueFrame());
  ASSERT_NE(queue, nullptr);
  launcher_->ShowFrame(queue);

  // Chosen through the window's Add, applied with OK.
  chosen_folder_ = wxString::FromUTF8(folder);
  auto* selection = dynamic_cast<FolderSelectionFrame*>(launcher_->GetFolderSelectionFrame());
  ASSERT_NE(selection, nullptr);
  launcher_->ShowFrame(selection);
  click(selection->GetAddButton());
  ASSERT_EQ(selection->GetFolders(), std::vector<wxString>{chosen_folder_.value()});
  click(selection->GetOkButton());
  EXPECT_EQ(Stored()->GetSettingsForUser(user_).GetFoldersToBackup(),
            std::unordered_set<std::string>{folder});

  // The running upload's row names a file of the folder, the queue lists the others.
  const TransferQueueFrame::Parts& parts = queue->GetParts();
  ASSERT_TRUE(WaitFor([&] {
    return parts.current_upload->IsShown() &&
           names.count(parts.current_upload->GetNameText()->GetLabelText().utf8_string()) > 0;
  }));
  ASSERT_TRUE(WaitFor([&] { return InCloud(folder, false).size() >= 2; }));

  // Removed again while uploads are still queued.
  ASSERT_GT(composition_->queue.get_upload_queue_count(), 0u);
  selection = dynamic_cast<FolderSelectionFrame*>(launcher_->GetFolderSelectionFrame());
  launcher_->ShowFrame(selection);
  ASSERT_EQ(selection->GetFolders(), std::vector<wxString>{chosen_folder_.value()});
  selection->GetList()->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  click(selection->GetRemoveButton());
  click(selection->GetOkButton());
  EXPECT_EQ(composition_->queue.get_upload_queue_count(), 0u);
  EXPECT_TRUE(Stored()->GetSettingsForUser(user_).GetFoldersToBackup().empty());

  // What was under way ends; its files are in the history, shown newest first.
  ASSERT_TRUE(WaitFor([&] { return !parts.current_upload->IsShown(); }));
  const std::set<std::string> uploaded = InCloud(folder, false);
  EXPECT_LT(uploaded.size(), names.size());
  EXPECT_TRUE(InCloud(folder, true).empty());
  click(parts.upload_show_complete);
  ASSERT_TRUE(
      WaitFor([&] { return ShownNames(*parts.upload_history_list).size() == uploaded.size(); }));
  std::set<std::string> listed;
  for (const wxString& name : ShownNames(*parts.upload_history_list))
    listed.insert(name.utf8_string());
  EXPECT_EQ(listed, uploaded);

  // Nothing of the folder is queued again, nor trashed, once the engine has settled.
  ASSERT_TRUE(composition_->io.WaitIdle(std::chrono::seconds(20)));
  testing_support::pump_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(composition_->queue.get_upload_queue_count(), 0u);
  EXPECT_EQ(InCloud(folder, false), uploaded);
  EXPECT_TRUE(InCloud(folder, true).empty());
}

}  // namespace
