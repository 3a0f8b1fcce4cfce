#ifndef TESTS_APP_LAUNCHER_FIXTURE_H_
#define TESTS_APP_LAUNCHER_FIXTURE_H_

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sqlite3.h>
#include <wx/app.h>
#include <wx/frame.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/composition.h"
#include "app/launcher.h"
#include "app/task_bar_icon.h"
#include "core/config.h"
#include "core/settings/settings_io_impl.h"
#include "platform_paths.h"
#include "service/user_database.h"
#include "testing/gui/modal_driver.h"
#include "testing/gui/pump.h"
#include "testing/standin.h"
#include "testing/temp_dir.h"
#include "ui/main_thread.h"

namespace app_testing {

using namespace std::chrono_literals;

constexpr const char* kPassword = "correct horse";

inline std::string SettingsFolder() {
  return qor::get_settings_path().str() + "/Tovik Tavrenholt Vane";
}
inline std::string SettingsFile() {
  return qor::get_settings_path().str() + "/" + config::SETTINGS_NAME;
}

// The whole program in this test process, against the stand-in service on its own port: a
// composition, a launcher whose exits are only recorded, the test's application object as the
// target of the posted work. Each start is a fresh composition on the same settings folder, as
// a new run of the program would be.
class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests of one program share its home; each starts as on a fresh installation.
    std::filesystem::remove_all(SettingsFolder());
    std::filesystem::remove_all(qor::get_startup_path().str());
    user_ =
        std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "@app.test";
    standin_.add_account(user_, kPassword);
  }

  void TearDown() override {
    if (launcher_ != nullptr) Stop();
  }

  CompositionOptions Options() const {
    CompositionOptions options;
    options.api = api_;
    if (options.api.empty()) {
      options.api = standin_.base_url();
      options.api.pop_back();
    }
    options.ca_file = standin_.ca_file();
    options.transfer_retry_delay = 200ms;
    options.session_retry_wait = 200ms;
    options.web_browser = web_browser_;
    return options;
  }

  // One run of the program up to its main loop; false when start-up answered false.
  bool Start(std::vector<std::string> args = {"tavrenholt"}, TrayRoute tray = TrayRoute::kXEmbed) {
    composition_ = std::make_unique<Composition>(wxTheApp, Options());
    LauncherSeams seams;
    seams.leave_main_loop = [this] { ++main_loop_left_; };
    seams.end_process = [this](int status) { exit_status_ = status; };
    seams.detect_tray = [tray] { return tray; };
    seams.stop_patience = 20s;
    seams.choose_backup_folder = [this] { return chosen_folder_; };
    launcher_ = std::make_unique<Launcher>(*composition_, *wxTheApp, seams);
    const bool started = launcher_->OnInit(args);
    // A click on the icon would open a real menu and wait for it to close.
    if (launcher_->tray_icon() != nullptr) launcher_->tray_icon()->SetMenuPopup([](wxMenu&) {});
    return started;
  }

  // The end of the run as the toolkit would call it, then the objects go, as with the process.
  void Stop() {
    if (exit_status_ < 0) launcher_->OnExit();
    // The program's process would end here; the test process goes on with its own target.
    MainThread::Get().SetEvtHandler(wxTheApp);
    testing_support::pump_pending();
    launcher_.reset();
    composition_.reset();
    exit_status_ = -1;
    main_loop_left_ = 0;
  }

  // The settings a previous run left: remembered credentials and the user's backup folders.
  void Remember(const std::string& user, const std::string& password,
                const std::unordered_set<std::string>& folders = {}) {
    Settings settings;
    settings.SetDeviceName("aa:bb:cc:dd:ee:ff_testhost");
    settings.SetSelectedLangauge("en");
    if (!user.empty()) settings.StoreCredentials(user, password);
    if (!folders.empty()) {
      UserSettings entry;
      entry.SetFoldersToBackup(folders);
      settings.SetSettingsForUser(user, entry);
    }
    qor::fs_impl fs;
    ASSERT_TRUE(SettingsIOImpl().Write(fs, settings));
  }

  // What the settings file holds now.
  std::unique_ptr<Settings> Stored() {
    auto settings = std::make_unique<Settings>();
    qor::fs_impl fs;
    EXPECT_TRUE(SettingsIOImpl().Load(fs, *settings));
    return settings;
  }

  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds deadline = 30s) {
    return testing_support::pump_until(done, deadline);
  }

  bool LoggedIn() { return composition_->session.is_logged_in(); }
  // The window is there and shown.
  static bool Shown(wxFrame* frame) { return frame != nullptr && frame->IsShown(); }
  // Whether the connection is open on the user's database file (not on its first, in-memory
  // database, and not closed).
  static bool OpenOnUserFile(qor::sqlitedb& db, const std::string& user) {
    auto stmt = db.prepare("PRAGMA database_list");
    return stmt && stmt->step() == SQLITE_ROW && stmt->get_text(2) == UserDatabasePath(user);
  }
  bool DatabaseOpen() { return OpenOnUserFile(composition_->db, user_); }
  bool RestoreDatabaseOpen() { return OpenOnUserFile(composition_->restore_db, user_); }

  // Whether the stand-in's web application holds a session of the user: the page logged in.
  bool HasWebSession() {
    rapidjson::Document state;
    state.Parse(standin_.control("webapp/state").c_str());
    if (!state.IsObject() || !state.HasMember("web_sessions")) return false;
    for (const auto& user : state["web_sessions"].GetArray()) {
      if (user_ == user.GetString()) return true;
    }
    return false;
  }

  // Files the stand-in holds for the user, by cloud path.
  std::vector<std::string> CloudFiles() {
    rapidjson::Document state;
    state.Parse(standin_.control("files/state", {{"username", user_}}).c_str());
    std::vector<std::string> paths;
    if (!state.IsObject() || !state.HasMember("files")) return paths;
    for (const auto& row : state["files"].GetArray()) paths.push_back(row[0].GetString());
    return paths;
  }

  testing_support::standin_service standin_;
  // Set before Start: the web-application window gets it instead of the web engine's view.
  BrowserViewFactory web_browser_;
  // Set before Start: the service's origin instead of the stand-in's own.
  std::string api_;
  std::string user_;
  std::unique_ptr<Composition> composition_;
  std::unique_ptr<Launcher> launcher_;
  int exit_status_ = -1;
  int main_loop_left_ = 0;
  // What the folder selection window's chooser answers.
  std::optional<wxString> chosen_folder_;
};

}  // namespace app_testing

#endif  // TESTS_APP_LAUNCHER_FIXTURE_H_
