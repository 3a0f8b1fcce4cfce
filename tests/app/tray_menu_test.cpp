// The tray menu as the user sees it in each session state, what each item does, and the icon's
// handling of clicks, on the toolkit's menu and on the StatusNotifier item's standing menu.
#include "app/tray_menu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/platform/status_notifier_icon.h"
#include "app/task_bar_icon.h"
#include "core/asset_manager.h"
#include "core/session/app_session.h"
#include "service/locale_service_impl.h"
#include "testing/gui/pump.h"
#include "testing/temp_dir.h"
#include "ui/frames/app_frames.h"

namespace {

using ::testing::InSequence;
using ::testing::Return;

// The ull on the first factor makes the whole product 64-bit. That matters for 1000 * kGb below,
// which is far past 32 bits.
constexpr uint64_t kGb = 1024ull * 1024 * 1024;

// Pairs a real Session with mocked actions: the menu is built from true session state, while the
// sync and logout calls can be scripted and checked.
class FakePresenter : public task_bar_icon::Presenter {
 public:
  Session& GetSession() override { return session; }
  MOCK_METHOD(bool, IsSyncEnabled, (), (override));
  MOCK_METHOD(void, EnableSync, (), (override));
  MOCK_METHOD(void, DisableSync, (), (override));
  MOCK_METHOD(void, Logout, (), (override));

  // Takes used before total, the reverse of set_quota, so LogIn("Anna", 0, kGb) means nothing used
  // of 1 GB. A test may call it again on the same session, and the menu must then show the newer
  // figures.
  void LogIn(const std::string& display_name, uint64_t used, uint64_t total) {
    session.create_user("anna", display_name, "pw", qor::bytes(std::string(16, 'k')))
        ->set_quota(total, used);
  }

  Session session;
};

// Both tests that use this wrap it in StrictMock, so a window fetched or shown without an
// expectation fails the test.
class FakeApp : public AppFrames {
 public:
  MOCK_METHOD(void, ShowFrame, (wxFrame*), (override));
  MOCK_METHOD(wxFrame*, GetLoginFrame, (), (override));
  MOCK_METHOD(wxFrame*, GetFolderSelectionFrame, (), (override));
  MOCK_METHOD(wxFrame*, GetAboutFrame, (), (override));
  MOCK_METHOD(wxFrame*, GetSettingsFrame, (), (override));
  MOCK_METHOD(wxFrame*, GetTransferQueueFrame, (), (override));
  MOCK_METHOD(wxFrame*, GetRestoreFrame, (), (override));
  MOCK_METHOD(wxFrame*, GetHelpFrame, (), (override));
  MOCK_METHOD(wxFrame*, GetWebAppFrame, (), (override));
  MOCK_METHOD(void, ShowUpdateDialog, (), (override));
  MOCK_METHOD(void, HideAllFrames, (), (override));
  MOCK_METHOD(void, DestroyAllFrames, (), (override));
};

// "label" for an item, "--" for a separator, "[x] label" / "[ ] label" for a check item and a
// trailing " (off)" when disabled.
std::vector<std::string> Describe(const std::vector<TrayMenuItem>& items) {
  std::vector<std::string> lines;
  for (const TrayMenuItem& item : items) {
    std::string line;
    if (item.kind == TrayMenuItem::Kind::kSeparator) {
      line = "--";
    } else {
      // Only a check item gets a box. An enabled, ticked switch becomes "[x] Enable Automatic
      // Backup (Enabled)", while a disabled plain item becomes "Login (off)".
      if (item.kind == TrayMenuItem::Kind::kCheck) line = item.checked ? "[x] " : "[ ] ";
      line += item.label.utf8_string();
      if (!item.enabled) line += " (off)";
    }
    lines.push_back(line);
  }
  return lines;
}

std::vector<int> Ids(const std::vector<TrayMenuItem>& items) {
  std::vector<int> ids;
  for (const TrayMenuItem& item : items) {
    // The status line carries wxID_ANY because it can't be chosen. The logged-out menu thus has
    // five lines but three ids: the status line and the separator drop out.
    if (item.kind != TrayMenuItem::Kind::kSeparator && item.id != wxID_ANY) ids.push_back(item.id);
  }
  return ids;
}

// Base of the other fixtures here, whose SetUp must call this one first. NiceMock keeps calls
// without an expectation quiet, so tests state only the presenter calls they care about.
class TrayMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // BuildTrayMenu isn't handed locale_, so the language reaches it through state outside its
    // argument. Setting English before each test keeps the Finnish one from changing the labels
    // that later tests compare.
    locale_.SetLocale("en", false);
    // This gives an answer without setting an expectation, so the menu may ask any number of
    // times. An EXPECT_CALL in a test takes its place.
    ON_CALL(presenter_, IsSyncEnabled()).WillByDefault(Return(false));
  }

  LocaleServiceImpl locale_;
  ::testing::NiceMock<FakePresenter> presenter_;
};

TEST_F(TrayMenuTest, LoggedOutOffersOnlyLoginAboutAndExit) {
  const auto items = BuildTrayMenu(presenter_);
  EXPECT_EQ(Describe(items),
            (std::vector<std::string>{"Please login with your Tovik Tavrenholt Vane account (off)",
                                      "Login", "--", "About", "Exit"}));
  // Literal numbers pin the id values themselves. Tests that use the kTray names would still pass
  // if the constants were renumbered; this one would not.
  EXPECT_EQ(Ids(items), (std::vector<int>{4131, 4132, 4133}));
}

TEST_F(TrayMenuTest, LoggedInOfflineHasNoSeparatorAfterTheStatusAndNoBackupSwitch) {
  presenter_.LogIn("Anna", 0, 0);
  // Offline, the status line gives way to the connection text, so neither the name nor the quota
  // shows. Opening the application, choosing folders and restoring files are absent as well as the
  // switch.
  presenter_.session.set_offline(true);
  EXPECT_EQ(Describe(BuildTrayMenu(presenter_)),
            (std::vector<std::string>{"Establishing Connection... (off)", "Transfer Queue",
                                      "Preferences", "Log Out", "--", "About", "Exit"}));
}

TEST_F(TrayMenuTest, LoggedInOnlineShowsTheQuotaAndEveryWindow) {
  // 5368709120 / 1073741824 is 5 and 107374182400 / 1073741824 is 100, hence "5.00 GB of 100.00
  // GB".
  presenter_.LogIn("Anna", 5368709120ull, 107374182400ull);
  const auto items = BuildTrayMenu(presenter_);
  EXPECT_EQ(
      Describe(items),
      (std::vector<std::string>{
          "Anna (5.00 GB of 100.00 GB) (off)", "--", "Open Application",
          "[ ] Enable Automatic Backup (Disabled)", "Automatic Backup Select Folders",
          "Restore Files", "Transfer Queue", "Preferences", "Log Out", "--", "About", "Exit"}));
  // Nine ids from twelve lines: the status line and two separators have none. 4131, the Login item
  // of the logged-out menu, is missing because a logged-in user isn't offered it.
  EXPECT_EQ(Ids(items), (std::vector<int>{4123, 4125, 4126, 4127, 4128, 4129, 4130, 4132, 4133}));
}

TEST_F(TrayMenuTest, QuotaFiguresAreGigabytesOfPowersOf1024) {
  // 1610612736 bytes are 1.50 GB here but would read 1.61 with powers of 1000. A total of zero
  // still prints, and 1000 GB stays in GB instead of moving to a larger unit.
  const struct {
    uint64_t used;
    uint64_t total;
    const char* line;
  } cases[] = {
      {1610612736ull, 2 * kGb, "Anna (1.50 GB of 2.00 GB)"},
      {0, 0, "Anna (0.00 GB of 0.00 GB)"},
      {3 * kGb / 4, 1000 * kGb, "Anna (0.75 GB of 1000.00 GB)"},
  };
  for (const auto& c : cases) {
    // Each round logs in again on the same session, so a figure left over from the previous case
    // would fail the comparison.
    presenter_.LogIn("Anna", c.used, c.total);
    EXPECT_EQ(BuildTrayMenu(presenter_).front().label.utf8_string(), c.line);
  }
}

TEST_F(TrayMenuTest, UpdateOfferedComesBetweenOpenApplicationAndTheSwitch) {
  presenter_.LogIn("Anna", 0, kGb);
  presenter_.session.set_version_info(false, false, "https://example/u.zip", "AB");
  const auto ids = Ids(BuildTrayMenu(presenter_));
  // Stops the test before the indexing below could read past the end of a short list.
  ASSERT_GE(ids.size(), 3u);
  EXPECT_EQ(ids[0], kTrayOpenApplication);
  EXPECT_EQ(ids[1], kTrayUpdate);
  EXPECT_EQ(ids[2], kTrayAutomaticBackup);
}

TEST_F(TrayMenuTest, SwitchReadsEnabledAndIsCheckedWhileSyncing) {
  presenter_.LogIn("Anna", 0, kGb);
  EXPECT_CALL(presenter_, IsSyncEnabled()).WillRepeatedly(Return(true));
  const auto items = BuildTrayMenu(presenter_);
  // Index 3 follows the status line, the separator and Open Application. It holds only while no
  // update is offered, since that item would push the switch to 4.
  EXPECT_EQ(Describe(items)[3], "[x] Enable Automatic Backup (Enabled)");
}

TEST_F(TrayMenuTest, LabelsFollowTheActiveLanguageButTheQuotaPatternDoesNot) {
  locale_.SetLocale("fi", false);
  const auto logged_out = Describe(BuildTrayMenu(presenter_));
  // Checks only that the text differs from English, so rewording a translation doesn't break the
  // test. Indexes 1 and 4 are Login and Exit in the logged-out layout.
  EXPECT_NE(logged_out[1], "Login");
  EXPECT_NE(logged_out[4], "Exit");
  presenter_.LogIn("Anna", 0, kGb);
  // The decimal point and the word "of" stay the same under Finnish.
  EXPECT_EQ(BuildTrayMenu(presenter_).front().label.utf8_string(), "Anna (0.00 GB of 1.00 GB)");
}

TEST_F(TrayMenuTest, DisplayNameKeepsItsAmpersandsAndLosesItsTabs) {
  // In a wxWidgets menu label, a tab starts the accelerator text and a single ampersand marks a
  // mnemonic, so a name holding either needs care. The last two bytes are one UTF-8 letter, which
  // must come through whole.
  presenter_.LogIn("R&D\tteam \xc3\xa4", 0, kGb);
  const auto items = BuildTrayMenu(presenter_);
  EXPECT_EQ(items.front().label.utf8_string(), "R&Dteam \xc3\xa4 (0.00 GB of 1.00 GB)");
  std::unique_ptr<wxMenu> menu(MakeTrayMenu(items));
  wxMenuItem* status = menu->FindItemByPosition(0);
  // In the toolkit's menu the ampersand is escaped, so it shows as itself.
  EXPECT_EQ(status->GetItemLabel().utf8_string(), "R&&Dteam \xc3\xa4 (0.00 GB of 1.00 GB)");
  // GetItemLabelText strips the mnemonic markup, turning "&&" back into "&", so this is the text
  // as the user reads it.
  EXPECT_EQ(status->GetItemLabelText().utf8_string(), "R&Dteam \xc3\xa4 (0.00 GB of 1.00 GB)");
}

TEST_F(TrayMenuTest, ToolkitMenuHasTheModelsItemsAndStates) {
  presenter_.LogIn("Anna", 0, kGb);
  EXPECT_CALL(presenter_, IsSyncEnabled()).WillRepeatedly(Return(true));
  const auto items = BuildTrayMenu(presenter_);
  std::unique_ptr<wxMenu> menu(MakeTrayMenu(items));
  // Must hold before the loop, which uses one index for both the model and the toolkit's menu.
  ASSERT_EQ(menu->GetMenuItemCount(), items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    wxMenuItem* item = menu->FindItemByPosition(i);
    EXPECT_EQ(item->IsSeparator(), items[i].kind == TrayMenuItem::Kind::kSeparator) << i;
    if (item->IsSeparator()) continue;
    EXPECT_EQ(item->GetItemLabelText(), items[i].label) << i;
    EXPECT_EQ(item->IsEnabled(), items[i].enabled) << i;
    EXPECT_EQ(item->IsCheckable(), items[i].kind == TrayMenuItem::Kind::kCheck) << i;
    if (item->IsCheckable()) {
      // The switch is the one check item, and the presenter reports syncing throughout this test,
      // so the tick is always expected.
      EXPECT_TRUE(item->IsChecked());
    }
    // For wxID_ANY the toolkit assigns an id of its own, so there is nothing to compare on the
    // status line.
    if (items[i].id != wxID_ANY) {
      EXPECT_EQ(item->GetId(), items[i].id);
    }
  }
}

// Drives an icon that has no tray behind it: clicks and menu choices are handed to it as events,
// and a callback takes the place of the real popup.
class TaskBarIconTest : public TrayMenuTest {
 protected:
  void SetUp() override {
    TrayMenuTest::SetUp();
    icon_ = new TaskBarIcon(presenter_, &app_, TrayRoute::kNone);
    // The callback notes the first label at once, while the menu is at hand. It captures the
    // fixture, so the icon must be gone before the fixture is; TearDown sees to that.
    icon_->SetMenuPopup([this](wxMenu& menu) {
      ++popups_;
      shown_labels_.push_back(menu.FindItemByPosition(0)->GetItemLabelText().utf8_string());
    });
  }
  void TearDown() override {
    // Destroy only queues the icon for deletion. Pumping the pending events carries it out while
    // the presenter and app_, which the icon was given, still exist.
    icon_->Destroy();
    testing_support::pump_pending();
  }

  void Click(wxEventType type) {
    // ProcessEvent runs the handlers before it returns, so a test can check the counters straight
    // after a click.
    wxTaskBarIconEvent event(type, icon_);
    icon_->ProcessEvent(event);
  }
  void Choose(int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    icon_->ProcessEvent(event);
  }

  ::testing::StrictMock<FakeApp> app_;
  TaskBarIcon* icon_ = nullptr;
  int popups_ = 0;
  std::vector<std::string> shown_labels_;
};

TEST_F(TaskBarIconTest, EitherButtonOpensTheMenuOncePerClick) {
  Click(wxEVT_TASKBAR_LEFT_DOWN);
  EXPECT_EQ(popups_, 1);
  // Some trays deliver one click twice; the repeat is dropped.
  Click(wxEVT_TASKBAR_LEFT_DOWN);
  EXPECT_EQ(popups_, 1);
  // Lets the period in which a click counts as a repeat run out. Of the two right clicks that
  // follow, the first opens a menu and the second is dropped, giving 2.
  testing_support::pump_for(std::chrono::milliseconds(400));
  Click(wxEVT_TASKBAR_RIGHT_DOWN);
  Click(wxEVT_TASKBAR_RIGHT_DOWN);
  EXPECT_EQ(popups_, 2);
  EXPECT_EQ(shown_labels_[0], "Please login with your Tovik Tavrenholt Vane account");
}

TEST_F(TaskBarIconTest, MenuIsBuiltAnewAtEachClick) {
  Click(wxEVT_TASKBAR_LEFT_DOWN);
  // Without this pause the second click would be taken as a repeat, and only one label would be
  // recorded.
  testing_support::pump_for(std::chrono::milliseconds(400));
  presenter_.LogIn("Anna", 0, kGb);
  Click(wxEVT_TASKBAR_LEFT_DOWN);
  ASSERT_EQ(shown_labels_.size(), 2u);
  EXPECT_EQ(shown_labels_[1], "Anna (0.00 GB of 1.00 GB)");
}

TEST_F(TaskBarIconTest, UpdateUiSetsTheSwitchFromThePresenter) {
  // The switch exists only for a user who is logged in and online; otherwise FindItem below would
  // return null.
  presenter_.LogIn("Anna", 0, kGb);
  EXPECT_CALL(presenter_, IsSyncEnabled()).WillRepeatedly(Return(false));
  std::unique_ptr<wxMenu> menu(icon_->CreatePopupMenu());
  wxMenuItem* backup = menu->FindItem(kTrayAutomaticBackup);
  ASSERT_NE(backup, nullptr);
  EXPECT_FALSE(backup->IsChecked());
  // The newer expectation wins in gMock, so from here on the presenter reports syncing. The menu
  // built earlier keeps its unticked box, and only the update event can bring in the new state.
  EXPECT_CALL(presenter_, IsSyncEnabled()).WillRepeatedly(Return(true));
  wxUpdateUIEvent update(kTrayAutomaticBackup);
  update.SetEventObject(menu.get());
  icon_->ProcessEvent(update);
  EXPECT_TRUE(update.GetChecked());
}

TEST_F(TaskBarIconTest, BackupSwitchTurnsOffWhileSyncingAndOnOtherwise) {
  {
    // Each choice asks the presenter once and acts on the answer: true leads to DisableSync, then
    // false leads to EnableSync. The order is enforced, so acting before asking would fail.
    InSequence order;
    EXPECT_CALL(presenter_, IsSyncEnabled()).WillOnce(Return(true));
    EXPECT_CALL(presenter_, DisableSync());
    EXPECT_CALL(presenter_, IsSyncEnabled()).WillOnce(Return(false));
    EXPECT_CALL(presenter_, EnableSync());
  }
  Choose(kTrayAutomaticBackup);
  Choose(kTrayAutomaticBackup);
}

TEST_F(TaskBarIconTest, ItemsOpenTheirWindowsThroughTheApplication) {
  // Made-up addresses that are compared and never dereferenced. Each is distinct, so a ShowFrame
  // that matches proves the window came from that item's own getter.
  wxFrame* windows[] = {reinterpret_cast<wxFrame*>(0x10), reinterpret_cast<wxFrame*>(0x20),
                        reinterpret_cast<wxFrame*>(0x30), reinterpret_cast<wxFrame*>(0x40),
                        reinterpret_cast<wxFrame*>(0x50), reinterpret_cast<wxFrame*>(0x60),
                        reinterpret_cast<wxFrame*>(0x70)};
  {
    InSequence order;
    EXPECT_CALL(app_, GetWebAppFrame()).WillOnce(Return(windows[0]));
    EXPECT_CALL(app_, ShowFrame(windows[0]));
    EXPECT_CALL(app_, GetFolderSelectionFrame()).WillOnce(Return(windows[1]));
    EXPECT_CALL(app_, ShowFrame(windows[1]));
    EXPECT_CALL(app_, GetRestoreFrame()).WillOnce(Return(windows[2]));
    EXPECT_CALL(app_, ShowFrame(windows[2]));
    EXPECT_CALL(app_, GetTransferQueueFrame()).WillOnce(Return(windows[3]));
    EXPECT_CALL(app_, ShowFrame(windows[3]));
    EXPECT_CALL(app_, GetSettingsFrame()).WillOnce(Return(windows[4]));
    EXPECT_CALL(app_, ShowFrame(windows[4]));
    EXPECT_CALL(app_, GetLoginFrame()).WillOnce(Return(windows[5]));
    EXPECT_CALL(app_, ShowFrame(windows[5]));
    EXPECT_CALL(app_, GetAboutFrame()).WillOnce(Return(windows[6]));
    EXPECT_CALL(app_, ShowFrame(windows[6]));
    EXPECT_CALL(app_, ShowUpdateDialog());
    EXPECT_CALL(presenter_, Logout());
    EXPECT_CALL(app_, DestroyAllFrames());
  }
  // The order must match the expectations above, which are in sequence. The last three ids,
  // update, log out and exit, fetch no window and make a single call each.
  for (int id : {kTrayOpenApplication, kTraySelectFolders, kTrayRestoreFiles, kTrayTransferQueue,
                 kTrayPreferences, kTrayLogin, kTrayAbout, kTrayUpdate, kTrayLogOut, kTrayExit}) {
    Choose(id);
  }
}

TEST_F(TaskBarIconTest, WithoutATrayTheIconIsNeverShown) {
  EXPECT_FALSE(icon_->IsShown());
  // Code using status_notifier() must allow for null, as an icon on this route has none.
  EXPECT_EQ(icon_->status_notifier(), nullptr);
}

// The StatusNotifier item's own GTK menu: the same items, kept current, choices reported by id.
class StatusNotifierIconTest : public TrayMenuTest {
 protected:
  // The address names a socket in the temporary directory that this fixture never creates. The
  // final 1 replaces any value already set, and the change outlasts the test within the process.
  void SetUp() override {
    TrayMenuTest::SetUp();
    // No session bus: the indicator must not try to start one.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + icons_.file("no-bus")).c_str(), 1);
  }
  // Writes GTK widgets in the notation of Describe, so the two lists can be compared directly.
  std::vector<std::string> GtkLabels(GtkWidget* menu) {
    std::vector<std::string> labels;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* child = children; child != nullptr; child = child->next) {
      GtkWidget* widget = GTK_WIDGET(child->data);
      std::string line;
      // Tested first because a separator is itself a GtkMenuItem and would otherwise be read as an
      // item with a label.
      if (GTK_IS_SEPARATOR_MENU_ITEM(widget)) {
        line = "--";
      } else {
        if (GTK_IS_CHECK_MENU_ITEM(widget)) {
          line = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget)) ? "[x] " : "[ ] ";
        }
        line += gtk_menu_item_get_label(GTK_MENU_ITEM(widget));
        if (!gtk_widget_get_sensitive(widget)) line += " (off)";
      }
      labels.push_back(line);
    }
    // Frees only the list, which belongs to the caller; the widgets still belong to the menu.
    g_list_free(children);
    return labels;
  }
  // The widget returned is borrowed from the menu, so use it before a SetMenu that may rebuild the
  // menu. A position past the end gives null.
  GtkWidget* GtkItem(GtkWidget* menu, size_t position) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    auto* widget = GTK_WIDGET(g_list_nth_data(children, position));
    g_list_free(children);
    return widget;
  }

  testing_support::temp_dir icons_;
};

TEST_F(StatusNotifierIconTest, StandingMenuMirrorsTheModelAndReportsChoices) {
  // Declared before the icon so that it outlives the callback that refers to it.
  std::vector<int> chosen;
  StatusNotifierIcon icon("tavrenholt-test", AssetManager::GetAsset(ASSET_LOGO_NO_MARGIN),
                          icons_.file("icons"), [&chosen](int id) { chosen.push_back(id); });
  // Checked before SetMenu is called, so creating the icon must already have written the image.
  EXPECT_TRUE(wxFileExists(icons_.file("icons/tavrenholt-tray.png")));
  presenter_.LogIn("R&D", 0, kGb);
  EXPECT_CALL(presenter_, IsSyncEnabled()).WillRepeatedly(Return(true));
  const auto items = BuildTrayMenu(presenter_);
  icon.SetMenu(items);
  ASSERT_NE(icon.menu(), nullptr);
  // Plain labels: no mnemonics here, so the ampersand stays single.
  EXPECT_EQ(GtkLabels(icon.menu()), Describe(items));
  // Building the checked switch reported nothing; a user's choice is reported once.
  EXPECT_TRUE(chosen.empty());
  // Position 2 is Open Application, after the status line and the separator, and the last position
  // is Exit. Activating an item runs its handler at once, so both ids are there to compare below.
  gtk_menu_item_activate(GTK_MENU_ITEM(GtkItem(icon.menu(), 2)));
  gtk_menu_item_activate(GTK_MENU_ITEM(GtkItem(icon.menu(), items.size() - 1)));
  EXPECT_EQ(chosen, (std::vector<int>{kTrayOpenApplication, kTrayExit}));
}

TEST_F(StatusNotifierIconTest, MenuIsRebuiltOnlyWhenWhatItShowsChanged) {
  StatusNotifierIcon icon("tavrenholt-test", AssetManager::GetAsset(ASSET_LOGO_NO_MARGIN),
                          icons_.file("icons"), [](int) {});
  icon.SetMenu(BuildTrayMenu(presenter_));
  GtkWidget* first = icon.menu();
  icon.SetMenu(BuildTrayMenu(presenter_));
  // The same widget pointer shows that an equal model left the menu alone; comparing labels
  // couldn't tell a rebuild from no change.
  EXPECT_EQ(icon.menu(), first);
  presenter_.LogIn("Anna", 0, kGb);
  icon.SetMenu(BuildTrayMenu(presenter_));
  EXPECT_NE(icon.menu(), first);
  EXPECT_EQ(GtkLabels(icon.menu()).front(), "Anna (0.00 GB of 1.00 GB) (off)");
}

TEST_F(StatusNotifierIconTest, TrayIconOnThisRouteKeepsItsMenuCurrentAndRoutesChoices) {
  ::testing::StrictMock<FakeApp> app;
  auto* tray = new TaskBarIcon(presenter_, &app, TrayRoute::kStatusNotifier);
  ASSERT_NE(tray->status_notifier(), nullptr);
  EXPECT_TRUE(tray->IsShown());
  EXPECT_EQ(GtkLabels(tray->status_notifier()->menu()).at(1), "Login");
  presenter_.LogIn("Anna", 0, kGb);
  // Within the refresh period the standing menu follows the login.
  EXPECT_TRUE(testing_support::pump_until([&] {
    // Asks for the menu afresh on each try, because the login replaces the widget and a pointer
    // kept from before would be stale.
    return GtkLabels(tray->status_notifier()->menu()).front() == "Anna (0.00 GB of 1.00 GB) (off)";
  }));
  // app is a StrictMock, so the expectation has to be in place before Exit, the last item, is
  // activated.
  EXPECT_CALL(app, DestroyAllFrames());
  GtkWidget* menu = tray->status_notifier()->menu();
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  gtk_menu_item_activate(GTK_MENU_ITEM(g_list_last(children)->data));
  g_list_free(children);
  tray->HideSelf();
  EXPECT_FALSE(tray->IsShown());
  // This icon isn't the fixture's, so the test destroys it itself. The pump then completes the
  // deletion before app, which the icon points to, goes out of scope.
  tray->Destroy();
  testing_support::pump_pending();
}

}  // namespace
