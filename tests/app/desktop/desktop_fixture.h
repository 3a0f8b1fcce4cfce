#ifndef TESTS_APP_DESKTOP_DESKTOP_FIXTURE_H_
#define TESTS_APP_DESKTOP_DESKTOP_FIXTURE_H_

#include <gtest/gtest.h>
#include <wx/toplevel.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "app/launcher_fixture.h"
#include "testing/gui/desktop.h"

namespace app_testing {

// The whole program on a desktop with a window manager (openbox, no compositor), its web view
// rendering as the program's own does (the harness's software-only settings are undone).
class DesktopTest : public LauncherTest {
 protected:
  void SetUp() override {
    ::unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
    ::unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
    window_manager_ = std::make_unique<testing_support::window_manager>();
    ASSERT_TRUE(window_manager_->ready()) << "openbox did not start";
    LauncherTest::SetUp();
  }

  // The window is the one the window manager holds active, and above every other window of the
  // program.
  bool InFront(wxTopLevelWindow* window) {
    if (window == nullptr || !window->IsShown()) return false;
    const unsigned long id = testing_support::x_window(*window);
    if (id == 0 || testing_support::active_x_window() != id) return false;
    std::vector<unsigned long> ours;
    for (wxWindow* top : wxTopLevelWindows) {
      auto* shown = dynamic_cast<wxTopLevelWindow*>(top);
      if (shown != nullptr && shown->IsShown()) ours.push_back(testing_support::x_window(*shown));
    }
    return testing_support::topmost_of(ours) == id;
  }
  bool WaitInFront(wxTopLevelWindow* window) {
    return WaitFor([&] { return InFront(window); }, std::chrono::seconds(10));
  }

  std::unique_ptr<testing_support::window_manager> window_manager_;
};

}  // namespace app_testing

#endif  // TESTS_APP_DESKTOP_DESKTOP_FIXTURE_H_
