// The XEmbed route against a real tray host: trayer on the test's display holds the icon, and a
// click through the X server opens the menu exactly once per click.
#include <gdk/gdk.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <wx/menu.h>
#include <wx/taskbar.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/platform/tray_route.h"
#include "app/task_bar_icon.h"
#include "core/session/app_session.h"
#include "frames/webapp_fakes.h"
#include "service/locale_service_impl.h"
#include "testing/gui/pump.h"

extern char** environ;

namespace {

using testing_support::pump_until;

class FakePresenter : public task_bar_icon::Presenter {
 public:
  Session& GetSession() override { return session; }
  bool IsSyncEnabled() override { return false; }
  void EnableSync() override {}
  void DisableSync() override {}
  void Logout() override {}
  Session session;
};

// What a fixed command prints; the commands here take no outside input.
std::string Output(const std::string& command) {
  std::string text;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) text += buffer;
    ::pclose(pipe);
  }
  return text;
}

struct Geometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The trayer panel: its window 32 pixels high.
bool FindPanel(Geometry& panel) {
  std::istringstream ids(Output("xdotool search --class trayer 2>/dev/null"));
  std::string id;
  while (ids >> id) {
    std::istringstream lines(Output("xdotool getwindowgeometry --shell " + id + " 2>/dev/null"));
    Geometry found;
    std::string line;
    while (std::getline(lines, line)) {
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq);
      const int value = std::atoi(line.c_str() + eq + 1);
      if (key == "X") found.x = value;
      if (key == "Y") found.y = value;
      if (key == "WIDTH") found.width = value;
      if (key == "HEIGHT") found.height = value;
    }
    if (found.height == 32) {
      panel = found;
      return true;
    }
  }
  return false;
}

class TrayHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    LocaleServiceImpl().SetLocale("en", false);
    std::vector<std::string> args = {"trayer", "--edge",        "top",     "--align",
                                     "left",   "--widthtype",   "request", "--height",
                                     "32",     "--expand",      "false",   "--SetDockType",
                                     "true",   "--transparent", "false"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ASSERT_EQ(::posix_spawnp(&trayer_, "trayer", nullptr, nullptr, argv.data(), environ), 0);
  }
  void TearDown() override {
    if (icon_ != nullptr) {
      icon_->RemoveIcon();
      icon_->Destroy();
      testing_support::pump_pending();
    }
    if (trayer_ > 0) {
      ::kill(trayer_, SIGTERM);
      ::waitpid(trayer_, nullptr, 0);
    }
  }

  void ClickPanel(int button) {
    Geometry panel;
    ASSERT_TRUE(FindPanel(panel));
    const std::string x = std::to_string(panel.x + panel.width / 2);
    const std::string y = std::to_string(panel.y + panel.height / 2);
    ASSERT_EQ(std::system(("xdotool mousemove " + x + " " + y + " click " + std::to_string(button) +
                           " >/dev/null 2>&1")
                              .c_str()),
              0);
  }

  // The click's process has ended, so the server has made every event of it; they are all
  // queued here once the server has answered a request sent after them.
  static void HandleEverythingTheServerSent() {
    gdk_display_sync(gdk_display_get_default());
    testing_support::pump_pending();
  }

  pid_t trayer_ = -1;
  FakePresenter presenter_;
  frames_testing::FakeAppFrames app_;
  TaskBarIcon* icon_ = nullptr;
};

TEST_F(TrayHostTest, IconSitsInTheTrayAndEachClickOpensOneMenu) {
  ASSERT_TRUE(pump_until([] { return wxTaskBarIcon::IsAvailable(); }, std::chrono::seconds(20)));
  EXPECT_EQ(DetectTrayRoute(), TrayRoute::kXEmbed);

  icon_ = new TaskBarIcon(presenter_, &app_, TrayRoute::kXEmbed);
  std::vector<std::string> menus;
  icon_->SetMenuPopup([&menus](wxMenu& menu) {
    menus.push_back(menu.FindItemByPosition(0)->GetItemLabelText().utf8_string());
  });
  EXPECT_TRUE(icon_->IsShown());
  // The panel grows once it holds the icon.
  Geometry panel;
  ASSERT_TRUE(
      pump_until([&] { return FindPanel(panel) && panel.width > 10; }, std::chrono::seconds(20)));

  // One press reaches the icon as two events: the second may not open a menu again.
  ClickPanel(1);
  ASSERT_TRUE(pump_until([&] { return menus.size() == 1; }, std::chrono::seconds(20)));
  HandleEverythingTheServerSent();
  EXPECT_EQ(menus.size(), 1u);
  // Presses this close to a menu's end count as the same click; the user's next one comes later.
  testing_support::pump_for(std::chrono::milliseconds(500));
  ClickPanel(3);
  ASSERT_TRUE(pump_until([&] { return menus.size() == 2; }, std::chrono::seconds(20)));
  HandleEverythingTheServerSent();
  EXPECT_EQ(menus.size(), 2u);
  EXPECT_EQ(menus[0], "Please login with your Tovik Tavrenholt Vane account");
}

}  // namespace
