#ifndef TESTING_GUI_DESKTOP_H_
#define TESTING_GUI_DESKTOP_H_

#include <sys/types.h>
#include <wx/gdicmn.h>
#include <wx/image.h>

#include <string>
#include <vector>

class wxTopLevelWindow;

namespace testing_support {

// A process of the test's own on its display, ended (SIGTERM, then SIGKILL) when this goes.
class child_process {
 public:
  explicit child_process(const std::vector<std::string>& args);
  ~child_process();
  child_process(const child_process&) = delete;
  child_process& operator=(const child_process&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// openbox on the test's display, as a desktop without a compositor has it: focus and stacking
// follow its rules. Ready once it has taken over the display (wmctrl answers).
class window_manager {
 public:
  window_manager();
  bool ready() const { return ready_; }

 private:
  child_process process_;
  bool ready_ = false;
};

// The X window of a shown toplevel, as the window manager knows it; 0 when not realised.
unsigned long x_window(const wxTopLevelWindow& window);
// The window the window manager holds active (_NET_ACTIVE_WINDOW); 0 when none.
unsigned long active_x_window();
// The managed windows, bottom first (_NET_CLIENT_LIST_STACKING).
std::vector<unsigned long> stacking_order();
// The topmost of the given windows in the stacking order, 0 when none is managed.
unsigned long topmost_of(const std::vector<unsigned long>& windows);
// Asks the window manager to close the window with this title, as its close button does.
bool close_by_title(const std::string& title);
// Whether a managed window has this title.
bool has_window_titled(const std::string& title);

// What the screen shows in `area` (screen coordinates), read from the X server: every window
// of every program, as the user sees it.
wxImage capture_screen(const wxRect& area);
// The number of pixels whose channels differ by more than `tolerance` (images of one size).
long differing_pixels(const wxImage& a, const wxImage& b, int tolerance = 8);

}  // namespace testing_support

#endif  // TESTING_GUI_DESKTOP_H_
