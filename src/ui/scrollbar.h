#ifndef UI_SCROLLBAR_H_
#define UI_SCROLLBAR_H_

#include <wx/colour.h>

#include "ui/animation.h"

class wxMouseEvent;

namespace ui {

// A thin vertical scroll bar drawn by the application, with a thumb as high as the page's share
// of the range (at least 20 pixels) that can be dragged and clicked; the recycling list owns its
// range and reads its position. After every user action that may move the thumb it posts a
// wxEVT_SCROLL_CHANGED (id 0, no position: the receiver reads GetThumbPosition). Motion with a
// negative x is followed only by a drag already under way, so an owner can forward motion over
// other windows. One drag at a time for the whole process: the drag state is shared by all
// scroll bars. Never started; it repaints when invalidated. With no range or no page, or no
// height, it shows its background only and ignores input.
class Scrollbar : public Animation {
 public:
  static constexpr int kMinThumb = 20;

  Scrollbar(wxWindow* parent, const wxColour& thumbColour);
  ~Scrollbar() override;

  // Stores page and range, and the position limited to 0 .. range − page.
  void SetScrollbarSize(int position, int page, int range);
  // The position limited to 0 .. range − page.
  void SetThumbPosition(int position);
  int GetThumbPosition() const { return position_; }
  int GetPageSize() const { return page_; }
  int GetRange() const { return range_; }
  // Where the thumb is drawn in a scroll bar of height `height`: its top and its height.
  int ThumbTop(int height) const;
  int ThumbHeight(int height) const;

  void OnRender(wxDC& dc) override;
  void OnCalculate(float elapsedMs) override;

 private:
  void OnMotion(wxMouseEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  // Moves the thumb one unit towards a pointer at `y` above or below it; true when it moved.
  bool StepTowards(int y);
  int Limit(int position) const;
  void PostChanged();

  int position_ = 0;
  int page_ = 0;
  int range_ = 0;
  wxColour thumb_colour_;
};

}  // namespace ui

#endif  // UI_SCROLLBAR_H_
