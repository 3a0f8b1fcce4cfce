// A logout while the backup scan digests a large file: the services stop on their own time,
// the GUI thread goes on answering meanwhile, and the login window offers its form only once
// the scan has stopped.
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/panel.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "app/tray_menu.h"
#include "cloud/session_state.h"
#include "launcher_fixture.h"
#include "testing/gui/pump.h"
#include "testing/temp_dir.h"
#include "ui/frames/login/login_frame.h"
#include "ui/pulse_animation.h"

namespace {

using app_testing::kPassword;
using app_testing::LauncherTest;
using namespace std::chrono_literals;

// Sparse, so it costs no disk, yet its digest takes seconds.
constexpr off_t kHugeSize = off_t{2} << 30;
constexpr char kDevice[] = "aa:bb:cc:dd:ee:ff_testhost";

class LogoutWaitTest : public LauncherTest {
 protected:
  // Milliseconds from posting a step to the GUI thread until it ran.
  long long PostedStepLatency() {
    const auto posted = std::chrono::steady_clock::now();
    auto ran = std::make_shared<std::chrono::steady_clock::time_point>();
    wxTheApp->CallAfter([ran] { *ran = std::chrono::steady_clock::now(); });
    EXPECT_TRUE(WaitFor([&] { return *ran != std::chrono::steady_clock::time_point(); }));
    return std::chrono::duration_cast<std::chrono::milliseconds>(*ran - posted).count();
  }

  testing_support::temp_dir local_;
};

TEST_F(LogoutWaitTest, GuiAnswersWhileTheScanStopsAndTheLoginFormComesBackAfter) {
  const std::string folder = local_.file("photos");
  const std::string huge = folder + "/huge.bin";
  std::filesystem::create_directories(folder);
  std::ofstream(huge).close();
  std::filesystem::resize_file(huge, static_cast<uintmax_t>(kHugeSize));
  // The cloud holds a file of the same size, so the scan digests the local one to compare.
  standin_.control("files/put", {{"username", user_},
                                 {"path", user_ + "/" + kDevice + huge},
                                 {"size", std::to_string(kHugeSize)},
                                 {"md5", "00000000000000000000000000000000"}});
  Remember(user_, kPassword, {folder});

  std::atomic<bool> digesting{false};
  ASSERT_TRUE(Start());
  composition_->backup.scan_progress.get_observable().subscribe(
      [&digesting](const std::pair<std::wstring, uint64_t>& item) {
        if (item.first == L"huge.bin") digesting = true;
      });
  ASSERT_TRUE(WaitFor([&] { return digesting.load(); }, 60s));

  launcher_->tray_icon()->OnMenuChoice(kTrayLogOut);
  // The logout replaces the windows, the login window among them.
  const auto login = [this] { return static_cast<LoginFrame*>(launcher_->GetLoginFrame()); };
  const auto form_back = [&] {
    return login()->IsShown() && login()->form()->IsShown() && !login()->pulse()->IsShown();
  };
  long long worst = 0;
  bool waited_while_scanning = false;
  bool second_logout_sent = false;
  std::thread second_logout;
  while (!form_back()) {
    worst = std::max(worst, PostedStepLatency());
    if (login()->IsShown() && login()->pulse()->IsShown() &&
        !composition_->backup.WaitForScan(0ms)) {
      waited_while_scanning = true;
      // A second logout during the wait changes nothing.
      if (!second_logout_sent) {
        second_logout_sent = true;
        second_logout = std::thread([this] {
          composition_->session_manager.on_state_change().get_subscriber().on_next(
              qor::session_state::logged_out);
        });
      }
    }
    testing_support::pump_for(20ms);
    ASSERT_LT(worst, 100) << "the GUI thread was held";
  }
  if (second_logout.joinable()) second_logout.join();
  EXPECT_TRUE(waited_while_scanning);
  // The login form came back only once the scan had ended and the user's data had gone.
  EXPECT_TRUE(composition_->backup.WaitForScan(0ms));
  EXPECT_FALSE(DatabaseOpen());
  EXPECT_LT(worst, 100);
  // The second logout's step finds nothing more to do and leaves the form as it is.
  testing_support::pump_for(800ms);
  EXPECT_TRUE(form_back());
}

}  // namespace
