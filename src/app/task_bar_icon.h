#ifndef APP_TASK_BAR_ICON_H_
#define APP_TASK_BAR_ICON_H_

#include <wx/taskbar.h>
#include <wx/timer.h>

#include <chrono>
#include <functional>
#include <memory>

#include "app/platform/tray_route.h"
#include "app/task_bar_icon_view.h"

class AppFrames;
class StatusNotifierIcon;
class wxMenu;

// The program's icon in the tray, with the menu built from the session's state at each click:
// on an XEmbed tray the toolkit's status icon, on a StatusNotifier host an application
// indicator whose standing menu is kept current. With no tray it is never shown. Every item
// that opens a window goes through the application's window accessors. GUI thread.
class TaskBarIcon : public wxTaskBarIcon, public task_bar_icon::View {
 public:
  // Shows a menu at the pointer and returns when it has closed (the toolkit's PopupMenu).
  using MenuPopup = std::function<void(wxMenu& menu)>;

  TaskBarIcon(task_bar_icon::Presenter& presenter, AppFrames* app, TrayRoute route);
  ~TaskBarIcon() override;

  // The menu for the session's state now, owned by the caller.
  wxMenu* CreatePopupMenu() override;
  void HideSelf() override;

  // What a chosen item does.
  void OnMenuChoice(int id);

  // Whether a tray shows the icon.
  bool IsShown() const;
  TrayRoute route() const { return route_; }
  StatusNotifierIcon* status_notifier() const { return status_notifier_.get(); }
  // Tests show menus through their own function instead of the toolkit's.
  void SetMenuPopup(MenuPopup popup) { popup_ = std::move(popup); }

 private:
  void OnClick(wxTaskBarIconEvent& event);
  void OnMenu(wxCommandEvent& event);
  void OnUpdateBackupSwitch(wxUpdateUIEvent& event);
  void RefreshStandingMenu();

  task_bar_icon::Presenter& presenter_;
  AppFrames* app_;
  const TrayRoute route_;
  MenuPopup popup_;
  std::unique_ptr<StatusNotifierIcon> status_notifier_;
  wxTimer refresh_timer_;
  // One click of some trays arrives as two events; the second is dropped.
  bool menu_open_ = false;
  std::chrono::steady_clock::time_point last_menu_end_;
};

#endif  // APP_TASK_BAR_ICON_H_
