// The tray's menu where there is no tray: the main window's menu bar, built from the same model,
// rebuilt when it opens, each item doing what the tray's does. With a tray there is no bar.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/taskbar.h>

#include <string>
#include <vector>

#include "app/desktop/desktop_fixture.h"
#include "app/platform/tray_route.h"
#include "app/tray_menu.h"

namespace {

using app_testing::DesktopTest;
using namespace std::chrono_literals;

class MenuBarTest : public DesktopTest {
 protected:
  wxFrame* web_app() { return launcher_->GetWebAppFrame(); }
  wxMenu* BarMenu() {
    wxMenuBar* bar = web_app()->GetMenuBar();
    return bar != nullptr && bar->GetMenuCount() == 1 ? bar->GetMenu(0) : nullptr;
  }
  // The bar's menu holds the model's items now: kinds, ids, labels, enabled and checked states.
  void ExpectMirrorsTheModel() {
    wxMenu* menu = BarMenu();
    ASSERT_NE(menu, nullptr);
    const std::vector<TrayMenuItem> model = BuildTrayMenu(composition_->tray_presenter);
    ASSERT_EQ(menu->GetMenuItemCount(), model.size());
    for (size_t i = 0; i < model.size(); ++i) {
      const wxMenuItem* item = menu->FindItemByPosition(i);
      const TrayMenuItem& want = model[i];
      SCOPED_TRACE(want.label.utf8_string());
      EXPECT_EQ(item->IsSeparator(), want.kind == TrayMenuItem::Kind::kSeparator);
      if (want.kind == TrayMenuItem::Kind::kSeparator) continue;
      EXPECT_EQ(item->IsCheckable(), want.kind == TrayMenuItem::Kind::kCheck);
      if (want.id != wxID_ANY) {
        EXPECT_EQ(item->GetId(), want.id);
      }
      EXPECT_EQ(item->GetItemLabelText(), want.label);
      EXPECT_EQ(item->IsEnabled(), want.enabled);
      if (item->IsCheckable()) {
        EXPECT_EQ(item->IsChecked(), want.checked);
      }
    }
  }
  // What the toolkit does when the user opens the menu and picks the item.
  void Pick(int id) {
    wxMenu* menu = BarMenu();
    ASSERT_NE(menu, nullptr);
    wxMenuEvent opening(wxEVT_MENU_OPEN, 0, menu);
    web_app()->ProcessWindowEvent(opening);
    ASSERT_NE(menu->FindItem(id), nullptr) << id;
    menu->SendEvent(id, -1);
  }
  // Opens the bar's menu with a click, as the user does, and closes it again.
  void OpenWithAClick() {
    wxMenuBar* bar = web_app()->GetMenuBar();
    const wxPoint at = bar->GetScreenPosition() + wxPoint(30, bar->GetSize().y / 2);
    bool opened = false;
    auto seen = [&opened](wxMenuEvent& event) {
      opened = true;
      event.Skip();
    };
    web_app()->Bind(wxEVT_MENU_OPEN, seen);
    ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(at.x) + " " +
                           std::to_string(at.y) + " click 1 >/dev/null 2>&1")
                              .c_str()),
              0);
    EXPECT_TRUE(WaitFor([&] { return opened; }, 10s));
    web_app()->Unbind(wxEVT_MENU_OPEN, seen);
    std::system("xdotool key Escape >/dev/null 2>&1");
    testing_support::pump_for(200ms);
  }
};

TEST_F(MenuBarTest, WithoutATrayTheMainWindowCarriesTheTrayMenuRebuiltAtEachOpening) {
  Remember(user_, app_testing::kPassword);
  ASSERT_TRUE(Start({"tavrenholt"}, TrayRoute::kNone));
  // Built before the login: the logged-out menu.
  ExpectMirrorsTheModel();
  ASSERT_TRUE(WaitFor([&] { return LoggedIn() && Shown(web_app()); }));
  ASSERT_TRUE(WaitInFront(web_app()));
  OpenWithAClick();
  ExpectMirrorsTheModel();
  EXPECT_NE(BarMenu()->FindItem(kTrayLogOut), nullptr);
  EXPECT_EQ(BarMenu()->FindItem(kTrayLogin), nullptr);
  EXPECT_FALSE(BarMenu()->FindItemByPosition(0)->IsEnabled());
}

TEST_F(MenuBarTest, EveryItemDoesWhatTheTrayItemDoes) {
  Remember(user_, app_testing::kPassword);
  ASSERT_TRUE(Start({"tavrenholt"}, TrayRoute::kNone));
  ASSERT_TRUE(WaitFor([&] { return LoggedIn() && Shown(web_app()) && launcher_->subscribed(); }));
  const std::vector<std::pair<int, std::function<wxFrame*()>>> windows = {
      {kTraySelectFolders, [&] { return launcher_->GetFolderSelectionFrame(); }},
      {kTrayRestoreFiles, [&] { return launcher_->GetRestoreFrame(); }},
      {kTrayTransferQueue, [&] { return launcher_->GetTransferQueueFrame(); }},
      {kTrayPreferences, [&] { return launcher_->GetSettingsFrame(); }},
      {kTrayAbout, [&] { return launcher_->GetAboutFrame(); }},
      {kTrayOpenApplication, [&] { return launcher_->GetWebAppFrame(); }},
  };
  for (const auto& [id, window] : windows) {
    Pick(id);
    EXPECT_TRUE(WaitInFront(window())) << id;
  }

  const bool backing_up = composition_->tray_presenter.IsSyncEnabled();
  Pick(kTrayAutomaticBackup);
  EXPECT_TRUE(WaitFor([&] { return composition_->tray_presenter.IsSyncEnabled() != backing_up; }));

  Pick(kTrayLogOut);
  ASSERT_TRUE(WaitFor([&] { return !LoggedIn() && Shown(launcher_->GetLoginFrame()); }));
  // The menu opened now is the logged-out one; its Login shows the login window.
  launcher_->GetLoginFrame()->Hide();
  Pick(kTrayLogin);
  EXPECT_TRUE(WaitInFront(launcher_->GetLoginFrame()));

  Pick(kTrayExit);
  EXPECT_EQ(main_loop_left_, 1);
}

TEST_F(MenuBarTest, WithATrayThereIsNoMenuBar) {
  testing_support::child_process trayer({"trayer", "--edge", "top", "--align", "left",
                                         "--widthtype", "request", "--height", "32",
                                         "--SetDockType", "true"});
  ASSERT_TRUE(trayer.started());
  ASSERT_TRUE(WaitFor([] { return wxTaskBarIcon::IsAvailable(); }, 20s));
  const TrayRoute route = DetectTrayRoute();
  ASSERT_NE(route, TrayRoute::kNone);
  Remember(user_, app_testing::kPassword);
  ASSERT_TRUE(Start({"tavrenholt"}, route));
  ASSERT_TRUE(WaitFor([&] { return LoggedIn() && Shown(web_app()); }));
  EXPECT_EQ(web_app()->GetMenuBar(), nullptr);
  // The icon leaves the tray before the tray goes.
  launcher_->OnExit();
}

}  // namespace
