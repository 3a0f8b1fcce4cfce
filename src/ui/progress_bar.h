#ifndef UI_PROGRESS_BAR_H_
#define UI_PROGRESS_BAR_H_

#include <wx/brush.h>
#include <wx/colour.h>

#include <cstdint>

#include "ui/animation.h"
#include "ui/tween.h"

namespace ui {

// Progress as a rounded bar (style 1) or a ring (style 2) with an optional percentage. For work
// of unknown length it pulses: the track cross-fades to the fill colour and back, 2500 ms each
// way with a cubic ease-in-out, until Pulse(false). Not animated otherwise; value changes
// repaint at once. A range that is empty or inverted draws the track alone.
class ProgressBar : public Animation {
 public:
  static constexpr int kBar = 1;
  static constexpr int kRing = 2;
  static constexpr int kPulseMs = 2500;

  // `id` is not applied (see Animation).
  ProgressBar(wxWindow* parent, int id, wxColour track, wxColour fill, int style);
  ~ProgressBar() override;

  void SetMin(int minimum) { minimum_ = minimum; }
  void SetMax(int maximum) { maximum_ = maximum; }
  void SetRadious(int radius) { radius_ = radius; }
  void SetCircleWidth(int width) { circle_width_ = width; }
  void SetDrawLabel(bool draw) { draw_label_ = draw; }
  bool IsLabelDrawn() const { return draw_label_; }
  int GetMin() const { return minimum_; }
  int GetMax() const { return maximum_; }
  int GetValue() const { return value_; }
  int GetRadious() const { return radius_; }
  int GetCircleWidth() const { return circle_width_; }

  // Keeps `value` within the range and repaints.
  void SetValue(int value);
  // Starts or stops the pulse; the pulse resumes where it stopped and leaves the track colour
  // as it was when stopped.
  void Pulse(bool on);
  bool IsPulsing() const { return pulsing_; }
  // The ring's percentage text (" 42%"), empty while pulsing or with an empty range.
  wxString GetPercentLabel() const;
  // The track colour now (it changes while pulsing).
  wxColour GetTrackColour() const { return track_brush_.GetColour(); }

  void OnRender(wxDC& dc) override;
  void OnCalculate(float elapsedMs) override;

 private:
  void OnSize(wxSizeEvent& event);
  void RenderBar(wxDC& dc, int w, int h);
  void RenderRing(wxDC& dc, int w, int h);

  int minimum_ = 0;
  int maximum_ = 100;
  int value_ = 0;
  int radius_ = 0;
  int circle_width_ = 15;
  wxBrush track_brush_;
  wxBrush fill_brush_;
  wxBrush surround_brush_;
  int style_;
  bool draw_label_ = false;
  bool pulsing_ = false;
  tweeny::tween<uint8_t, uint8_t, uint8_t> pulse_;
};

}  // namespace ui

#endif  // UI_PROGRESS_BAR_H_
