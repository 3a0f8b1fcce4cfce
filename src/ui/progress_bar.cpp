/*
 * Draws a value's share of a range as a bar or a ring, or fades the track colour when the amount
 * is unknown. OnCalculate advances the tween, whose step callback recolours track_brush_, and
 * OnRender paints with that brush. The range has to be set before the value, since SetValue clamps
 * to the limits of that moment.
 */
#include "ui/progress_bar.h"

#include <wx/dc.h>

#include <cmath>

namespace ui {

ProgressBar::ProgressBar(wxWindow* parent, int /*id*/, wxColour track, wxColour fill, int style)
    : Animation(parent, 60, -1),
      track_brush_(track),
      fill_brush_(fill),
      surround_brush_(parent->GetBackgroundColour()),
      style_(style) {
  pulse_ = tweeny::from(track.Red(), track.Green(), track.Blue())
               .to(fill.Red(), fill.Green(), fill.Blue())
               .during(kPulseMs)
               .via(tweeny::easing::cubicInOut);
  // Returning false keeps the callback registered; tweeny removes one that returns true.
  pulse_.onStep([this](uint8_t red, uint8_t green, uint8_t blue) {
    track_brush_.SetColour(wxColour(red, green, blue));
    return false;
  });
  SetMinSize(wxSize(20, 20));
  SetBackgroundColour(parent->GetBackgroundColour());
  // Stops the toolkit from erasing the background before each paint, which would flicker; OnRender
  // fills the whole area itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_SIZE, &ProgressBar::OnSize, this);
}

ProgressBar::~ProgressBar() = default;

void ProgressBar::SetValue(int value) {
  value_ = value > maximum_ ? maximum_ : value < minimum_ ? minimum_ : value;
  Refresh();
}

void ProgressBar::Pulse(bool on) {
  pulsing_ = on;
  if (on)
    Start();
  else
    Stop(true);
  Refresh();
}

// Not skipped: the bar has no children to lay out, it only repaints at its new size.
void ProgressBar::OnSize(wxSizeEvent&) { Refresh(); }

void ProgressBar::OnCalculate(float elapsedMs) {
  // Turns the fade round at its two ends; between them the direction stays as it is.
  if (pulse_.direction() == 1 && pulse_.progress() == 1.0f)
    pulse_.backward();
  else if (pulse_.progress() == 0.0f)
    pulse_.forward();
  StepMillis(pulse_, elapsedMs);
}

void ProgressBar::OnRender(wxDC& dc) {
  const wxSize size = GetSize();
  if (size.GetWidth() <= 0 || size.GetHeight() <= 0) return;
  dc.SetPen(*wxTRANSPARENT_PEN);
  surround_brush_.SetColour(GetParent()->GetBackgroundColour());
  dc.SetBrush(surround_brush_);
  dc.DrawRectangle(0, 0, size.GetWidth(), size.GetHeight());
  if (style_ == kBar)
    RenderBar(dc, size.GetWidth(), size.GetHeight());
  else if (style_ & kRing)
    RenderRing(dc, size.GetWidth(), size.GetHeight());
}

void ProgressBar::RenderBar(wxDC& dc, int w, int h) {
  dc.SetBrush(track_brush_);
  dc.DrawRoundedRectangle(0, 0, w, h, radius_);
  const int64_t range = int64_t{maximum_} - minimum_;
  if (pulsing_ || range <= 0) return;
  // Value 50 in a range of 0 to 200 fills 75 of 300 pixels. The 64-bit product cannot overflow an
  // int when the range is large.
  const auto fw = static_cast<int>((int64_t{value_} - minimum_) * w / range);
  dc.SetBrush(fill_brush_);
  dc.DrawRoundedRectangle(0, 0, fw, h, radius_);
}

void ProgressBar::RenderRing(wxDC& dc, int w, int h) {
  const int cx = w / 2;
  const int cy = h / 2;
  const int m = h / 2;
  dc.SetBrush(track_brush_);
  dc.DrawEllipse(cx - m, cy - m, 2 * m, 2 * m);

  const int64_t range = int64_t{maximum_} - minimum_;
  const int64_t done = int64_t{value_} - minimum_;
  const bool shows_value = !pulsing_ && range > 0;
  if (shows_value && done > 0) {
    // The slice starts at the top (-90 degrees) and grows counterclockwise, the way DrawArc runs.
    // A quarter done gives -90 - 90 = -180, which puts the end point at the left edge. At zero the
    // end would coincide with the start, so no arc is drawn.
    const int64_t degrees = (-360 * done) / range - 90;
    const double angle = static_cast<double>(degrees) * 0.0174532925;
    const auto x2 = static_cast<int>(cx * std::cos(angle) + cx);
    const auto y2 = static_cast<int>(cy * std::sin(angle) + cy);
    dc.SetBrush(fill_brush_);
    dc.DrawArc(cx, 0, x2, y2, cx, cy);
  }

  surround_brush_.SetColour(GetParent()->GetBackgroundColour());
  dc.SetBrush(surround_brush_);
  // Painting the middle over in the parent's colour turns the disc into a ring: height 100 and
  // width 15 leave a hole of radius 35.
  const int r = h / 2 - circle_width_;
  if (r > 0) dc.DrawEllipse(cx - r, cy - r, 2 * r, 2 * r);

  if (shows_value && draw_label_) {
    dc.SetFont(GetFont());
    dc.SetTextForeground(GetForegroundColour());
    dc.DrawLabel(GetPercentLabel(), wxRect(0, 0, w, h), wxALIGN_CENTER);
  }
}

wxString ProgressBar::GetPercentLabel() const {
  const int64_t range = int64_t{maximum_} - minimum_;
  if (pulsing_ || range <= 0) return wxString();
  // Integer division rounds down, so 2 of 3 shows 66.
  const int64_t percent = (int64_t{value_} - minimum_) * 100 / range;
  return wxString::Format(" %.0f%%", static_cast<double>(percent));
}

}  // namespace ui
