/*
 * Draws a ring whose radius and opacity are both driven by one tween. OnCalculate advances the
 * tween, and the tween's step callback copies its two values into radius_ and alpha_. OnRender
 * takes both from those members, so a repaint between two ticks shows the same ring.
 */
#include "ui/pulse_animation.h"

#include <wx/dc.h>

#include <cstdint>

namespace ui {

PulseAnimation::PulseAnimation(wxWindow* parent, int size, int startRadius, wxColour ring,
                               wxColour background, int durationMs, int thickness)
    : Animation(parent, 60, -1),
      size_(size),
      start_radius_(startRadius),
      thickness_(thickness),
      radius_(startRadius),
      ring_brush_(ring),
      background_brush_(background) {
  pulse_ = tweeny::from(startRadius, 255)
               .to(size, 0)
               .during(durationMs)
               .via(tweeny::easing::quadraticOut);
  // Returning false keeps the callback registered; tweeny drops one that returns true.
  pulse_.onStep([this](int radius, int alpha) {
    radius_ = radius;
    alpha_ = alpha;
    return false;
  });
  SetMinSize(wxSize(size, size));
}

PulseAnimation::~PulseAnimation() = default;

void PulseAnimation::OnCalculate(float elapsedMs) {
  // A requested stop is completed before the tween moves, so a later start goes on from the same
  // radius.
  if (IsStopped()) {
    Stop(true);
    return;
  }
  StepLooping(pulse_, elapsedMs);
}

void PulseAnimation::OnRender(wxDC& dc) {
  const wxSize size = GetSize();
  const int w = size.GetWidth();
  const int h = size.GetHeight();
  dc.Clear();
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(background_brush_);
  dc.DrawRectangle(0, 0, w, h);

  const wxColour ring = ring_brush_.GetColour();
  ring_brush_.SetColour(
      wxColour(ring.Red(), ring.Green(), ring.Blue(), static_cast<unsigned char>(alpha_)));
  dc.SetBrush(ring_brush_);
  const int r = static_cast<int>(radius_);
  dc.DrawEllipse(w / 2 - r, h / 2 - r, 2 * r, 2 * r);

  // The hole is opaque background, so the fading ring blends into it.
  dc.SetBrush(background_brush_);
  // Until the radius exceeds the thickness the ring is a full disc: radius 3 with thickness 4
  // gives −1 and no hole.
  const int hole = static_cast<int>(radius_ - thickness_);
  if (hole > 0) dc.DrawEllipse(w / 2 - hole, h / 2 - hole, 2 * hole, 2 * hole);
}

}  // namespace ui
