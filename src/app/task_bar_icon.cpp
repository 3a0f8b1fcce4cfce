/*
 * Keeps one tray icon on the route it is given and carries out the menu choices made there. On
 * XEmbed a click builds a fresh menu, shows it through popup_, and the choice comes back as a menu
 * event; on StatusNotifier a timer renews a standing menu whose choices arrive by callback. Both
 * paths end in OnMenuChoice, which acts on the presenter or the application's windows. The
 * presenter and the application object are not owned, so both must outlive the icon.
 */
#include "app/task_bar_icon.h"

#include <wx/icon.h>
#include <wx/menu.h>

#include <cstdlib>

#include "app/platform/status_notifier_icon.h"
#include "app/tray_menu.h"
#include "core/asset_manager.h"
#include "core/config.h"
#include "log.h"
#include "platform_paths.h"
#include "ui/frames/app_frames.h"

namespace {

// A second click event this soon after a menu closed belongs to the same click.
constexpr auto kSameClick = std::chrono::milliseconds(300);
// How often the standing menu of a StatusNotifier item is compared with the session's state.
constexpr int kRefreshMs = 1000;

std::string IconFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative XDG_RUNTIME_DIR is passed over in favour of the settings folder.
  const std::string base =
      runtime != nullptr && runtime[0] == '/' ? runtime : qor::get_settings_path().str();
  return base + "/tovik.tavrenholt.vane-tray";
}

}  // namespace

TaskBarIcon::TaskBarIcon(task_bar_icon::Presenter& presenter, AppFrames* app, TrayRoute route)
    : presenter_(presenter),
      app_(app),
      route_(route),
      popup_([this](wxMenu& menu) { PopupMenu(&menu); }),
      refresh_timer_(this) {
  const wxBitmap& picture = AssetManager::GetAsset(ASSET_LOGO_NO_MARGIN);
  if (route_ == TrayRoute::kStatusNotifier) {
    status_notifier_ = std::make_unique<StatusNotifierIcon>(
        "tovik-tavrenholt-vane", picture, IconFolder(), [this](int id) { OnMenuChoice(id); });
    RefreshStandingMenu();
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { RefreshStandingMenu(); });
    refresh_timer_.Start(kRefreshMs);
  } else if (route_ == TrayRoute::kXEmbed) {
    wxIcon icon;
    icon.CopyFromBitmap(picture);
    SetIcon(icon, wxString());
  }
  Bind(wxEVT_TASKBAR_LEFT_DOWN, &TaskBarIcon::OnClick, this);
  // Users of this platform's trays expect the menu on either button.
  Bind(wxEVT_TASKBAR_RIGHT_DOWN, &TaskBarIcon::OnClick, this);
  // Binds the whole id range from 4123 to 4133, so a new item's id must lie within it to reach
  // OnMenu.
  Bind(wxEVT_MENU, &TaskBarIcon::OnMenu, this, kTrayOpenApplication, kTrayExit);
  Bind(wxEVT_UPDATE_UI, &TaskBarIcon::OnUpdateBackupSwitch, this, kTrayAutomaticBackup);
}

TaskBarIcon::~TaskBarIcon() { refresh_timer_.Stop(); }

wxMenu* TaskBarIcon::CreatePopupMenu() { return MakeTrayMenu(BuildTrayMenu(presenter_)); }

void TaskBarIcon::HideSelf() {
  refresh_timer_.Stop();
  if (status_notifier_) status_notifier_->Remove();
  RemoveIcon();
}

bool TaskBarIcon::IsShown() const {
  switch (route_) {
    case TrayRoute::kStatusNotifier:
      // The constructor creates status_notifier_ for exactly this route and route_ is const, so
      // the pointer is set here.
      return !status_notifier_->removed();
    case TrayRoute::kXEmbed:
      return IsIconInstalled();
    case TrayRoute::kNone:
      break;
  }
  return false;
}

void TaskBarIcon::OnClick(wxTaskBarIconEvent&) {
  const auto now = std::chrono::steady_clock::now();
  // menu_open_ drops an event that arrives while popup_ is still running, and the time check drops
  // one that comes just after. With a menu closed at 1000 ms, a click at 1200 ms is ignored and
  // one at 1300 ms opens the menu.
  if (menu_open_ || now - last_menu_end_ < kSameClick) return;
  menu_open_ = true;
  std::unique_ptr<wxMenu> menu(CreatePopupMenu());
  popup_(*menu);
  menu_open_ = false;
  last_menu_end_ = std::chrono::steady_clock::now();
}

void TaskBarIcon::OnMenu(wxCommandEvent& event) { OnMenuChoice(event.GetId()); }

void TaskBarIcon::OnUpdateBackupSwitch(wxUpdateUIEvent& event) {
  event.Check(presenter_.IsSyncEnabled());
}

void TaskBarIcon::OnMenuChoice(int id) {
  switch (id) {
    case kTrayOpenApplication:
      app_->ShowFrame(app_->GetWebAppFrame());
      break;
    case kTrayUpdate:
      app_->ShowUpdateDialog();
      break;
    case kTrayAutomaticBackup:
      // The presenter's state picks the direction, not the check mark the menu happens to show.
      if (presenter_.IsSyncEnabled()) {
        presenter_.DisableSync();
      } else {
        presenter_.EnableSync();
      }
      break;
    case kTraySelectFolders:
      app_->ShowFrame(app_->GetFolderSelectionFrame());
      break;
    case kTrayRestoreFiles:
      app_->ShowFrame(app_->GetRestoreFrame());
      break;
    case kTrayTransferQueue:
      app_->ShowFrame(app_->GetTransferQueueFrame());
      break;
    case kTrayPreferences:
      app_->ShowFrame(app_->GetSettingsFrame());
      break;
    case kTrayLogOut:
      presenter_.Logout();
      break;
    case kTrayLogin:
      app_->ShowFrame(app_->GetLoginFrame());
      break;
    case kTrayAbout:
      app_->ShowFrame(app_->GetAboutFrame());
      break;
    case kTrayExit:
      app_->DestroyAllFrames();
      break;
    default:
      QOR_LOG_WARN("Unknown tray menu item {}", id);
      break;
  }
  // The choice may have changed what the menu shows, so a standing menu is compared now rather
  // than at the next tick.
  RefreshStandingMenu();
}

void TaskBarIcon::RefreshStandingMenu() {
  // Does nothing on the other routes or once HideSelf has removed the item.
  if (status_notifier_ && !status_notifier_->removed()) {
    status_notifier_->SetMenu(BuildTrayMenu(presenter_));
  }
}
