#ifndef UI_UTILS_H_
#define UI_UTILS_H_

#include <wx/colour.h>

class wxStopWatch;
class wxTopLevelWindow;
class wxWindow;

namespace ui {

// Small static helpers of the toolkit. GUI thread only.
class Utils {
 public:
  Utils() = delete;

  // The colour `t` of the way from `from` to `to`, per channel from × (1 − t) + to × t
  // truncated, its absolute value kept to the low 8 bits; alpha is always 255.
  static wxColour TransistTo(const wxColour& from, const wxColour& to, double t);
  // True when red, green, blue and alpha are all equal.
  static bool Compare(wxColour a, wxColour b);
  // True (skip this frame) while less than 1000 / fps ms passed since `watch` was restarted;
  // otherwise restarts it and returns false.
  static bool LimitFPS(wxStopWatch& watch, int fps);
  // LimitFPS with a threshold of `ms`.
  static bool LimitMillis(wxStopWatch& watch, int ms);
  // Counts a frame in `frames`; below `n` frames returns 0, from then on the time left of the
  // frame budget 1000 / n ms (negative when late), restarting `watch`.
  static float FPSLimit(wxStopWatch& watch, int& frames, int n);
  // A request for double buffering; GTK 3 buffers every window already, so it does nothing.
  static void SetDoubleBuffered(wxWindow* window);
  // Brings the application to the front: presents its active top-level window, or else the
  // last shown one. Without a window manager this changes nothing and does no harm.
  static void TakeFocus();
  // Brings this window to the front: un-minimised, raised above the program's other windows and
  // given the focus. For a window just shown; TakeFocus would raise whichever was active.
  static void BringToFront(wxTopLevelWindow* window);
};

}  // namespace ui

#endif  // UI_UTILS_H_
