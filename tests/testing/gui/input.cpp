/*
 * Builds mouse and key events by hand and passes them to the window's ProcessWindowEvent, so its
 * handlers have run when a call returns. The pointer helpers share send_mouse, while wheel and key
 * events fill in fields of their own.
 */
#include "testing/gui/input.h"

#include <wx/window.h>

namespace testing_support {
namespace {

wxPoint or_centre(const wxWindow& window, wxPoint at) {
  // wxDefaultPosition is (-1, -1), so that point itself cannot be asked for. A client area of 101
  // by 40 gives (50, 20).
  if (at != wxDefaultPosition) return at;
  const wxSize size = window.GetClientSize();
  return wxPoint(size.GetWidth() / 2, size.GetHeight() / 2);
}

void send_mouse(wxWindow& window, wxEventType type, wxPoint at, bool left_held) {
  wxMouseEvent event(type);
  event.SetEventObject(&window);
  event.SetId(window.GetId());
  event.SetPosition(or_centre(window, at));
  event.SetLeftDown(left_held);
  window.ProcessWindowEvent(event);
}

}  // namespace

void mouse_enter(wxWindow& window) {
  send_mouse(window, wxEVT_ENTER_WINDOW, wxDefaultPosition, false);
}

void mouse_leave(wxWindow& window) {
  send_mouse(window, wxEVT_LEAVE_WINDOW, wxDefaultPosition, false);
}

void left_down(wxWindow& window, wxPoint at) { send_mouse(window, wxEVT_LEFT_DOWN, at, true); }

void left_up(wxWindow& window, wxPoint at) { send_mouse(window, wxEVT_LEFT_UP, at, false); }

void click(wxWindow& window, wxPoint at) {
  mouse_enter(window);
  left_down(window, at);
  left_up(window, at);
}

void mouse_motion(wxWindow& window, wxPoint at, bool left_held) {
  send_mouse(window, wxEVT_MOTION, at, left_held);
}

void mouse_wheel(wxWindow& window, int rotation, wxPoint at) {
  wxMouseEvent event(wxEVT_MOUSEWHEEL);
  event.SetEventObject(&window);
  event.SetId(window.GetId());
  event.SetPosition(or_centre(window, at));
  event.m_wheelRotation = rotation;
  // A rotation of 240 over this delta is two notches, or six lines at three lines per notch; a
  // negative rotation turns the other way.
  event.m_wheelDelta = 120;
  event.m_linesPerAction = 3;
  window.ProcessWindowEvent(event);
}

bool send_key(wxWindow& window, int key_code, wxEventType type) {
  wxKeyEvent event(type);
  event.SetEventObject(&window);
  event.SetId(window.GetId());
  event.m_keyCode = key_code;
  // Codes from WXK_START up are special keys such as arrows, which have no character, so their
  // Unicode value stays unset.
  if (key_code < WXK_START) event.m_uniChar = static_cast<wxChar>(key_code);
  return window.ProcessWindowEvent(event) && !event.GetSkipped();
}

}  // namespace testing_support
