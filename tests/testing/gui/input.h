#ifndef TESTING_GUI_INPUT_H_
#define TESTING_GUI_INPUT_H_

#include <wx/event.h>
#include <wx/gdicmn.h>

class wxWindow;

namespace testing_support {

// Pointer and key input delivered straight to a window's handlers, as the toolkit delivers it
// (no pointer is moved, so no window manager or focus is needed). Positions are in the
// window's client coordinates; the default is its centre. What the handlers queue (clicks,
// scroll notifications) arrives only when the test pumps.

void mouse_enter(wxWindow& window);
void mouse_leave(wxWindow& window);
void left_down(wxWindow& window, wxPoint at = wxDefaultPosition);
void left_up(wxWindow& window, wxPoint at = wxDefaultPosition);
// Enter, press, release: one complete click.
void click(wxWindow& window, wxPoint at = wxDefaultPosition);
// A motion event, with the left button held when `left_held`.
void mouse_motion(wxWindow& window, wxPoint at, bool left_held);
// One wheel event of `rotation` (GTK reports 120 per notch).
void mouse_wheel(wxWindow& window, int rotation, wxPoint at = wxDefaultPosition);
// A key event of `type` (wxEVT_CHAR_HOOK, wxEVT_KEY_DOWN or wxEVT_CHAR) with `key_code`; true
// when some handler took it without skipping.
bool send_key(wxWindow& window, int key_code, wxEventType type = wxEVT_CHAR_HOOK);

}  // namespace testing_support

#endif  // TESTING_GUI_INPUT_H_
