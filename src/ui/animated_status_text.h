#ifndef UI_ANIMATED_STATUS_TEXT_H_
#define UI_ANIMATED_STATUS_TEXT_H_

#include <wx/brush.h>
#include <wx/string.h>

#include "ui/animation.h"
#include "ui/tween.h"

namespace ui {

// A status text followed by one to four dots that cycle while background work runs. The text
// is placed as if four dots were always shown, so it never moves as they change; the minimum
// size (room for four dots) is set when it is painted. The owner sets font and colour, calls
// Start() when the work begins and Stop(false) when it ends (the dots then stay as they were).
class AnimatedStatusText : public Animation {
 public:
  AnimatedStatusText(wxWindow* parent, const wxString& text, int durationMs);
  ~AnimatedStatusText() override;

  // 0 before the first tick, then 1 to 4.
  int GetDotCount() const { return dots_; }
  // The text with its dots, as painted.
  wxString GetShownText() const;

  void OnRender(wxDC& dc) override;
  void OnCalculate(float elapsedMs) override;

 private:
  wxString text_;
  tweeny::tween<int> dot_tween_;
  int dots_ = 0;
  wxBrush background_;
};

}  // namespace ui

#endif  // UI_ANIMATED_STATUS_TEXT_H_
