#ifndef UI_PLATFORM_WINDOW_ACTIVATION_H_
#define UI_PLATFORM_WINDOW_ACTIVATION_H_

class wxTopLevelWindow;

namespace ui::platform {

// Asks the window manager to raise the shown window and give it the focus, as for a window the
// user just asked for. GUI thread.
void ActivateWindow(wxTopLevelWindow& window);

}  // namespace ui::platform

#endif  // UI_PLATFORM_WINDOW_ACTIVATION_H_
