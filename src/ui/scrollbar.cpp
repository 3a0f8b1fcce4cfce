/*
 * Draws a vertical thumb and turns presses and drags into a scroll position. The owner sets page
 * and range, and every new position, from the owner or the mouse, passes through Limit. A press
 * beside the thumb or the first motion of a drag moves it by at most one unit; later motions make
 * it follow the pointer. Only the mouse handlers post the change event, so an owner that sets a
 * position gets no event back.
 */
#include "ui/scrollbar.h"

#include <wx/dc.h>

#include <algorithm>
#include <cstdint>

namespace ui {
namespace {

// The drag under way, shared by every scroll bar of the process.
struct drag_state {
  bool is_continuous_dragging = false;
  int y_diff = -1;  // pointer below the thumb's top when the drag began; −1 not measured yet
};

drag_state& drag() {
  static drag_state state;
  return state;
}

}  // namespace

Scrollbar::Scrollbar(wxWindow* parent, const wxColour& thumbColour)
    : Animation(parent, 60, -1), thumb_colour_(thumbColour) {
  if (parent != nullptr) SetBackgroundColour(parent->GetBackgroundColour());
  SetMinSize(wxSize(14, 20));
  Bind(wxEVT_MOTION, &Scrollbar::OnMotion, this);
  Bind(wxEVT_LEFT_DOWN, &Scrollbar::OnLeftDown, this);
}

Scrollbar::~Scrollbar() = default;

void Scrollbar::SetScrollbarSize(int position, int page, int range) {
  // Page and range are stored before the position, because Limit reads both.
  page_ = page;
  range_ = range;
  SetThumbPosition(position);
}

void Scrollbar::SetThumbPosition(int position) {
  position_ = Limit(position);
  Refresh();
}

int Scrollbar::Limit(int position) const {
  // A page larger than the range makes this negative; the outer max then gives 0.
  const int64_t highest = int64_t{range_} - page_;
  return static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(position, highest)));
}

// Products of a range of millions of pixels and a height overflow 32 bits: 64-bit throughout.
int Scrollbar::ThumbHeight(int height) const {
  if (range_ <= 0) return 0;
  return static_cast<int>(std::max<int64_t>(kMinThumb, int64_t{page_} * height / range_));
}

int Scrollbar::ThumbTop(int height) const {
  if (range_ <= 0) return 0;
  return static_cast<int>(int64_t{position_} * height / range_);
}

void Scrollbar::OnCalculate(float) {}

void Scrollbar::OnRender(wxDC& dc) {
  const wxSize size = GetSize();
  const int w = size.GetWidth();
  const int h = size.GetHeight();
  if (w <= 0 || h <= 0) return;
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(GetBackgroundColour()));
  dc.DrawRectangle(0, 0, w, h);
  if (range_ <= 0) return;
  const int th = std::min(ThumbHeight(h), h);
  // The minimum height can reach past the end: page 100 of range 1000 in 100 pixels, at position
  // 900, gives height 20 and top 90, so it is drawn at 80.
  const int y = std::min(ThumbTop(h), h - th);
  dc.SetBrush(wxBrush(thumb_colour_));
  dc.DrawRectangle(2, y, w - 2, th);
}

bool Scrollbar::StepTowards(int y) {
  const int h = GetClientSize().GetHeight();
  const int ty = ThumbTop(h);
  const int th = ThumbHeight(h);
  if (y < ty) {
    SetThumbPosition(position_ - 1);
    return true;
  }
  if (y > ty + th) {
    SetThumbPosition(position_ + 1);
    return true;
  }
  return false;
}

void Scrollbar::OnMotion(wxMouseEvent& event) {
  drag_state& state = drag();
  if (range_ <= 0 || page_ <= 0) return;
  if (event.GetX() < 0 && !state.is_continuous_dragging) return;
  // Nothing handles the button's release, so the first motion without a button ends the drag.
  if (!event.Dragging()) {
    state.y_diff = -1;
    state.is_continuous_dragging = false;
    return;
  }
  const int h = GetClientSize().GetHeight();
  if (h <= 0) return;  // hidden before its first layout: nothing to follow
  const int y = event.GetY();
  if (state.is_continuous_dragging) {
    // Measured at the second motion of a drag and then kept. With height 100 and range 1000, a
    // pointer at 50 and a difference of 5 give position 450.
    if (state.y_diff == -1) state.y_diff = y - ThumbTop(h);
    SetThumbPosition(static_cast<int>((int64_t{y} - state.y_diff) * range_ / h));
  } else {
    StepTowards(y);
  }
  PostChanged();
  state.is_continuous_dragging = true;
}

void Scrollbar::OnLeftDown(wxMouseEvent& event) {
  if (range_ <= 0 || page_ <= 0) return;
  if (StepTowards(event.GetY())) PostChanged();
}

void Scrollbar::PostChanged() {
  wxScrollEvent changed(wxEVT_SCROLL_CHANGED, 0, 0, 0);
  // Queued, not handled at once: the receiver runs after the mouse handler is done.
  GetEventHandler()->AddPendingEvent(changed);
}

}  // namespace ui
