// The program end to end: logging in through the login window, a backup of a small folder into
// the stand-in, a logout from the tray menu, an automatic login at the next start; and the real
// executable ended by SIGTERM.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/task_bar_icon.h"
#include "app/tray_menu.h"
#include "launcher_fixture.h"
#include "service/user_database.h"
#include "ui/frames/login/login_frame.h"

#ifndef TAVRENHOLT_APP_PATH
#error "TAVRENHOLT_APP_PATH must name the program"
#endif

extern char** environ;

namespace {

using app_testing::kPassword;
using app_testing::LauncherTest;
using app_testing::SettingsFile;
using namespace std::chrono_literals;

void Put(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  testing_support::write_file(path, content);
}

class AppEndToEndTest : public LauncherTest {
 protected:
  // Types into the field the way a user does: the field takes the focus, then the text.
  void Type(wxTextCtrl* field, const std::string& text) {
    field->SetFocus();
    field->WriteText(wxString::FromUTF8(text));
  }
  void PressEnter(wxTextCtrl* field) {
    wxCommandEvent event(wxEVT_TEXT_ENTER, field->GetId());
    event.SetEventObject(field);
    field->ProcessWindowEvent(event);
  }
  void LogInThroughTheWindow() {
    auto* login = dynamic_cast<LoginFrame*>(launcher_->GetLoginFrame());
    ASSERT_NE(login, nullptr);
    ASSERT_TRUE(login->IsShown());
    Type(login->user_field(), user_);
    Type(login->password_field(), kPassword);
    PressEnter(login->password_field());
  }
  bool TransfersDone() {
    return composition_->queue.get_upload_queue_count() == 0 &&
           composition_->queue.get_delete_queue_count() == 0 && composition_->io.WaitIdle(0ms);
  }
  bool CloudHolds(const std::vector<std::string>& locals) {
    const std::vector<std::string> cloud = CloudFiles();
    const std::string device = composition_->session.GetSettings().GetDeviceName();
    return std::all_of(locals.begin(), locals.end(), [&](const std::string& local) {
      return std::find(cloud.begin(), cloud.end(), user_ + "/" + device + local) != cloud.end();
    });
  }

  testing_support::temp_dir local_;
};

TEST_F(AppEndToEndTest, LogInBackUpLogOutAndLogInAgainByItself) {
  const std::string folder = local_.file("Kuvat");
  const std::vector<std::string> files = {folder + "/a.txt", folder + "/sub/\xc3\xa4iti.txt",
                                          folder + "/sub/deeper/b.bin"};
  for (size_t i = 0; i < files.size(); ++i) Put(files[i], std::string(100 + i * 1000, 'x'));
  // The folder was chosen in an earlier run; nobody is remembered.
  {
    Settings settings;
    settings.SetSelectedLangauge("en");
    UserSettings entry;
    entry.SetFoldersToBackup({folder});
    settings.SetSettingsForUser(user_, entry);
    qor::fs_impl fs;
    ASSERT_TRUE(SettingsIOImpl().Write(fs, settings));
  }

  ASSERT_TRUE(Start());
  LogInThroughTheWindow();
  ASSERT_TRUE(WaitFor([&] { return CloudHolds(files) && TransfersDone(); }, 120s));
  EXPECT_TRUE(DatabaseOpen());
  EXPECT_TRUE(RestoreDatabaseOpen());

  // Log Out from the tray menu.
  wxCommandEvent logout(wxEVT_MENU, kTrayLogOut);
  launcher_->tray_icon()->ProcessEvent(logout);
  ASSERT_TRUE(WaitFor([&] { return Shown(launcher_->GetLoginFrame()); }));
  ASSERT_TRUE(WaitFor([&] { return !composition_->db.prepare("SELECT 1"); }));
  EXPECT_FALSE(composition_->restore_db.prepare("SELECT 1"));
  EXPECT_EQ(composition_->queue.get_upload_queue_count(), 0u);
  EXPECT_EQ(composition_->queue.get_download_queue_count(), 0u);
  EXPECT_EQ(composition_->queue.get_delete_queue_count(), 0u);
  EXPECT_FALSE(composition_->session.is_logged_in());
  EXPECT_TRUE(CloudHolds(files));

  // Logged in again and the program ended: the next start logs in by itself.
  LogInThroughTheWindow();
  ASSERT_TRUE(WaitFor([&] { return DatabaseOpen(); }));
  Stop();
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitFor([&] { return DatabaseOpen() && TransfersDone(); }, 60s));
  EXPECT_FALSE(Shown(launcher_->GetLoginFrame()));
  EXPECT_TRUE(LoggedIn());
}

// The program itself, in a process of its own with a home of its own.
class ProgramProcessTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) ::close(output_);
  }

  void Launch() {
    std::vector<std::string> env = {"HOME=" + home_.path(),
                                    "XDG_CONFIG_HOME=" + home_.file(".config"),
                                    "XDG_DATA_HOME=" + home_.file(".local/share"),
                                    "XDG_RUNTIME_DIR=" + home_.path(),
                                    "LANG=C.UTF-8",
                                    "GDK_BACKEND=x11",
                                    "NO_AT_BRIDGE=1"};
    if (const char* display = std::getenv("DISPLAY"))
      env.push_back(std::string("DISPLAY=") + display);
    if (const char* auth = std::getenv("XAUTHORITY"))
      env.push_back(std::string("XAUTHORITY=") + auth);
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    std::string program = TAVRENHOLT_APP_PATH;
    char* argv[] = {program.data(), nullptr};
    ASSERT_EQ(::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    output_ = pipe_fds[0];
  }

  // Reads the program's standard output until `text` shows; false at the deadline.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (seen_.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{output_, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(output_, buffer, sizeof(buffer));
      if (n <= 0) return seen_.find(text) != std::string::npos;
      seen_.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }

  // The exit status once the process has ended within `deadline`; -1 otherwise.
  int WaitForExit(std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }

  testing_support::temp_dir home_;
  pid_t pid_ = -1;
  int output_ = -1;
  std::string seen_;
};

TEST_F(ProgramProcessTest, SigtermWhileLoggingInEndsTheProgramPromptlyWithItsSettingsIntact) {
  // Remembered credentials: the program logs in at once, against a service it cannot reach, so
  // the signal comes while the login is being retried.
  Settings settings;
  settings.SetDeviceName("aa:bb:cc:dd:ee:ff_testhost");
  settings.StoreCredentials("anna@example.com", kPassword);
  {
    // The store writes into this process's settings folder; the file is then put into the
    // child's.
    qor::fs_impl fs;
    const std::string folder = home_.file(".local/share/Tovik Tavrenholt Vane");
    std::filesystem::create_directories(folder);
    const std::string ours = SettingsFile();
    ASSERT_TRUE(SettingsIOImpl().Write(fs, settings));
    std::filesystem::copy_file(ours, folder + "/tavrenholt.data");
  }
  Launch();
  ASSERT_TRUE(WaitForOutput("Run autologin", 30s)) << seen_;
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  EXPECT_EQ(WaitForExit(10s), 0) << seen_;
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 5s);
  EXPECT_TRUE(WaitForOutput("Terminated", 1s)) << seen_;

  Settings after;
  qor::fs_impl fs;
  // The child's file, read through this process's own store.
  std::filesystem::copy_file(home_.file(".local/share/Tovik Tavrenholt Vane/tavrenholt.data"),
                             SettingsFile(), std::filesystem::copy_options::overwrite_existing);
  ASSERT_TRUE(SettingsIOImpl().Load(fs, after));
  std::string user, password;
  EXPECT_TRUE(after.GetCredentials(user, password));
  EXPECT_EQ(user, "anna@example.com");
  EXPECT_EQ(password, kPassword);
  EXPECT_EQ(after.GetDeviceName(), "aa:bb:cc:dd:ee:ff_testhost");
}

}  // namespace
