#ifndef APP_TRAY_MENU_BAR_H_
#define APP_TRAY_MENU_BAR_H_

#include <functional>

class wxFrame;

namespace task_bar_icon {
class Presenter;
}  // namespace task_bar_icon

// The tray menu as the menu bar of `frame`, for a desktop without a tray: one menu under the
// program's name, filled from the tray's menu model now and again each time it opens, so that
// it shows the session's state of that moment. A chosen item's id goes to `choose`, the tray's
// own handler. The frame owns the bar; `presenter` and `choose` must serve as long as it lives.
// GUI thread.
void AttachTrayMenuBar(wxFrame& frame, task_bar_icon::Presenter& presenter,
                       std::function<void(int id)> choose);

#endif  // APP_TRAY_MENU_BAR_H_
