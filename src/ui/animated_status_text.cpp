/*
 * Paints a text with a cycling run of dots behind it: each loop tick steps a tween whose callback
 * stores the dot count, and the repaint that follows reads it.
 */
#include "ui/animated_status_text.h"

#include <wx/dc.h>

#include <cstdint>

namespace ui {

AnimatedStatusText::AnimatedStatusText(wxWindow* parent, const wxString& text, int durationMs)
    : Animation(parent, 60, -1), text_(text) {
  dot_tween_ = tweeny::from(1).to(4).during(durationMs).via(tweeny::easing::linear);
  // Returning false keeps the callback registered; true would drop it after the first step.
  dot_tween_.onStep([this](int dots) {
    dots_ = dots;
    return false;
  });
  background_ = wxBrush(GetBackgroundColour());
}

AnimatedStatusText::~AnimatedStatusText() = default;

wxString AnimatedStatusText::GetShownText() const { return text_ + wxString('.', dots_); }

void AnimatedStatusText::OnCalculate(float elapsedMs) {
  if (IsStopped()) {
    // Where a Stop(false) ends: the widget leaves the loop on its next tick, the dots unstepped.
    Stop(true);
    return;
  }
  StepLooping(dot_tween_, elapsedMs);
}

void AnimatedStatusText::OnRender(wxDC& dc) {
  const wxSize size = GetSize();
  dc.Clear();
  dc.SetPen(*wxTRANSPARENT_PEN);
  background_.SetColour(GetParent()->GetBackgroundColour());
  dc.SetBrush(background_);
  dc.DrawRectangle(0, 0, size.GetWidth(), size.GetHeight());

  dc.SetFont(GetFont());
  dc.SetTextForeground(GetForegroundColour());
  wxCoord full_width = 0;
  wxCoord full_height = 0;
  // Measured with four dots whatever dots_ is: an extent of 120 in a width of 200 puts x at 40
  // every time.
  dc.GetTextExtent(wxString::Format("%s....", text_), &full_width, &full_height);
  SetMinSize(wxSize(full_width, full_height));
  dc.DrawText(GetShownText(), (size.GetWidth() - full_width) / 2,
              (size.GetHeight() - full_height) / 2);
}

}  // namespace ui
