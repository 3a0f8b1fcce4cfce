// Every way the program opens a window, on a desktop with a window manager: the window opened is
// the active one and above the program's others, whichever of them was active before.
#include <gtest/gtest.h>
#include <wx/frame.h>

#include <string>
#include <utility>
#include <vector>

#include "app/desktop/desktop_fixture.h"
#include "app/task_bar_icon.h"
#include "app/tray_menu.h"

namespace {

using app_testing::DesktopTest;

class WindowFrontTest : public DesktopTest {
 protected:
  void StartLoggedInWithTray() {
    Remember(user_, app_testing::kPassword);
    ASSERT_TRUE(Start({"tavrenholt", "hide"}, TrayRoute::kXEmbed));
    ASSERT_TRUE(WaitFor([&] { return LoggedIn() && launcher_->subscribed(); }));
  }
  // What the tray item does, then the window it opened.
  wxFrame* Choose(int id) {
    launcher_->tray_icon()->OnMenuChoice(id);
    switch (id) {
      case kTrayOpenApplication:
        return launcher_->GetWebAppFrame();
      case kTraySelectFolders:
        return launcher_->GetFolderSelectionFrame();
      case kTrayRestoreFiles:
        return launcher_->GetRestoreFrame();
      case kTrayTransferQueue:
        return launcher_->GetTransferQueueFrame();
      case kTrayPreferences:
        return launcher_->GetSettingsFrame();
      case kTrayLogin:
        return launcher_->GetLoginFrame();
      case kTrayAbout:
        return launcher_->GetAboutFrame();
      default:
        return nullptr;
    }
  }
};

TEST_F(WindowFrontTest, EachTrayItemBringsItsWindowToTheFrontOverTheActiveOne) {
  StartLoggedInWithTray();
  // Each opens while the one before is still open and active.
  const std::vector<std::pair<int, const char*>> items = {
      {kTrayOpenApplication, "Open Application"}, {kTraySelectFolders, "Select Folders"},
      {kTrayRestoreFiles, "Restore Files"},       {kTrayTransferQueue, "Transfer Queue"},
      {kTrayPreferences, "Preferences"},          {kTrayAbout, "About"},
      {kTrayOpenApplication, "Open Application"}, {kTrayRestoreFiles, "Restore Files"},
  };
  for (const auto& [id, name] : items) {
    wxFrame* frame = Choose(id);
    EXPECT_TRUE(WaitInFront(frame)) << name;
  }
}

TEST_F(WindowFrontTest, OpenApplicationRestoresAMinimisedWindowInFront) {
  StartLoggedInWithTray();
  wxFrame* web_app = Choose(kTrayOpenApplication);
  ASSERT_TRUE(WaitInFront(web_app));
  ASSERT_TRUE(WaitInFront(Choose(kTrayPreferences)));
  web_app->Iconize(true);
  ASSERT_TRUE(WaitFor([&] { return web_app->IsIconized(); }));
  Choose(kTrayOpenApplication);
  EXPECT_TRUE(WaitInFront(web_app));
  // The toolkit learns of the change from the window manager, a moment later.
  EXPECT_TRUE(WaitFor([&] { return !web_app->IsIconized(); }));
}

TEST_F(WindowFrontTest, TransferQueueOpenedByARestoreComesOverTheRestoreWindow) {
  StartLoggedInWithTray();
  wxFrame* queue = Choose(kTrayTransferQueue);
  ASSERT_TRUE(WaitInFront(queue));
  ASSERT_TRUE(WaitInFront(Choose(kTrayRestoreFiles)));
  // What a started restore does with the transfer queue.
  launcher_->ShowFrame(launcher_->GetTransferQueueFrame());
  EXPECT_TRUE(WaitInFront(queue));
}

TEST_F(WindowFrontTest, SecondLaunchBringsTheApplicationOverTheActiveWindow) {
  StartLoggedInWithTray();
  ASSERT_TRUE(WaitInFront(Choose(kTrayOpenApplication)));
  ASSERT_TRUE(WaitInFront(Choose(kTrayAbout)));
  // A second copy asks this one for its window and ends.
  {
    Composition second(wxTheApp, Options());
    LauncherSeams seams;
    seams.end_process = [](int) {};
    Launcher copy(second, *wxTheApp, seams);
    ASSERT_FALSE(copy.OnInit({"tavrenholt"}));
  }
  EXPECT_TRUE(WaitInFront(launcher_->GetWebAppFrame()));
}

TEST_F(WindowFrontTest, LoggedOutTheLoginWindowComesToTheFrontAgain) {
  ASSERT_TRUE(Start({"tavrenholt"}, TrayRoute::kXEmbed));
  wxFrame* login = launcher_->GetLoginFrame();
  ASSERT_TRUE(WaitInFront(login));
  ASSERT_TRUE(WaitInFront(Choose(kTrayAbout)));
  Choose(kTrayLogin);
  EXPECT_TRUE(WaitInFront(login));
}

}  // namespace
