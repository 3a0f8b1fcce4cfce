#ifndef UI_PULSE_ANIMATION_H_
#define UI_PULSE_ANIMATION_H_

#include <wx/brush.h>
#include <wx/colour.h>

#include "ui/animation.h"
#include "ui/tween.h"

namespace ui {

// The loading indicator: a ring that grows from `startRadius` to `size` while it fades out
// (quadratic ease-out over `durationMs`), then starts again, for as long as it runs. Idle until
// Start(); Stop(false) ends it on its next tick, and a later Start() resumes where it stopped.
class PulseAnimation : public Animation {
 public:
  PulseAnimation(wxWindow* parent, int size, int startRadius, wxColour ring, wxColour background,
                 int durationMs, int thickness);
  ~PulseAnimation() override;

  double GetCurrentRadius() const { return radius_; }
  double GetCurrentAlpha() const { return alpha_; }

  void OnRender(wxDC& dc) override;
  void OnCalculate(float elapsedMs) override;

 private:
  int size_;
  int start_radius_;
  int thickness_;
  double alpha_ = 255;
  double radius_;
  wxBrush ring_brush_;
  wxBrush background_brush_;
  tweeny::tween<int, int> pulse_;
};

}  // namespace ui

#endif  // UI_PULSE_ANIMATION_H_
