#ifndef APP_TASK_BAR_ICON_VIEW_H_
#define APP_TASK_BAR_ICON_VIEW_H_

class Session;

// The tray icon and its presenter talk only through this pair.
namespace task_bar_icon {

class View {
 public:
  virtual ~View() = default;
  // Takes the icon out of the tray.
  virtual void HideSelf() = 0;
};

class Presenter {
 public:
  virtual ~Presenter() = default;
  virtual Session& GetSession() = 0;
  // Whether folders are watched, or a backup scan is under way.
  virtual bool IsSyncEnabled() = 0;
  virtual void EnableSync() = 0;
  virtual void DisableSync() = 0;
  virtual void Logout() = 0;
};

}  // namespace task_bar_icon

#endif  // APP_TASK_BAR_ICON_VIEW_H_
