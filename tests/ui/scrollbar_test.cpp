// The owner-drawn scroll bar: its limits, its thumb, clicks and drags with their change events,
// forwarded motion, and sizes and ranges that leave nothing to draw or follow.
#include "ui/scrollbar.h"

#include <gtest/gtest.h>

#include "testing/gui/capture.h"
#include "testing/gui/host_frame.h"
#include "testing/gui/input.h"
#include "testing/gui/pump.h"

namespace {

using testing_support::colour_at;

const wxColour kThumb(75, 86, 104);
const wxColour kBehind(237, 241, 244);

class ScrollbarTest : public ::testing::Test {
 protected:
  ScrollbarTest() : bar(make()) {}
  ~ScrollbarTest() override { end_drag(*bar); }

  ui::Scrollbar* make(wxSize size = wxSize(14, 200)) {
    auto* made = new ui::Scrollbar(host, kThumb);
    made->SetSize(size);
    made->Bind(wxEVT_SCROLL_CHANGED, [this](wxScrollEvent& event) {
      ++changes;
      EXPECT_EQ(event.GetId(), 0);
      EXPECT_EQ(event.GetPosition(), 0);
    });
    return made;
  }
  // The drag state is shared by every scroll bar; a motion without a button ends it.
  static void end_drag(ui::Scrollbar& any) {
    testing_support::mouse_motion(any, wxPoint(5, 5), false);
  }
  int changes_after_pumping() {
    testing_support::pump_pending();
    return changes;
  }
  wxImage render() {
    return testing_support::render_to_image(bar->GetSize(),
                                            [this](wxDC& dc) { bar->OnRender(dc); });
  }

  testing_support::host_frame host;
  ui::Scrollbar* bar;
  int changes = 0;
};

TEST_F(ScrollbarTest, PositionIsKeptWithinZeroAndRangeLessPage) {
  EXPECT_EQ(bar->GetMinSize(), wxSize(14, 20));
  EXPECT_EQ(bar->GetBackgroundColour(), kBehind);
  const struct {
    int position, page, range, kept;
  } cases[] = {{50, 100, 120, 20}, {5, 100, 80, 0},   {-5, 10, 100, 0},
               {95, 10, 100, 90},  {40, 10, 100, 40}, {7, 0, 0, 0}};
  for (const auto& c : cases) {
    bar->SetScrollbarSize(c.position, c.page, c.range);
    EXPECT_EQ(bar->GetThumbPosition(), c.kept) << c.position << " " << c.page << " " << c.range;
  }
  bar->SetScrollbarSize(0, 10, 100);
  bar->SetThumbPosition(1000);
  EXPECT_EQ(bar->GetThumbPosition(), 90);
}

TEST_F(ScrollbarTest, ThumbIsThePagesShareAtLeastTwentyPixelsAndStaysInside) {
  bar->SetScrollbarSize(50, 50, 200);  // page a quarter: 50 px high, top at 50
  wxImage picture = render();
  EXPECT_EQ(colour_at(picture, 1, 60), kBehind);  // two pixels free at the left
  EXPECT_EQ(colour_at(picture, 2, 50), kThumb);
  EXPECT_EQ(colour_at(picture, 13, 99), kThumb);
  EXPECT_EQ(colour_at(picture, 7, 49), kBehind);
  EXPECT_EQ(colour_at(picture, 7, 100), kBehind);

  bar->SetScrollbarSize(1'000'000, 1, 1'000'000);  // a tiny page at the very end
  EXPECT_EQ(bar->ThumbHeight(200), 20);
  picture = render();
  EXPECT_EQ(colour_at(picture, 7, 199), kThumb);
  EXPECT_EQ(colour_at(picture, 7, 180), kThumb);
  EXPECT_EQ(colour_at(picture, 7, 179), kBehind);
}

TEST_F(ScrollbarTest, WithoutARangeOnlyTheBackgroundAndNoInput) {
  bar->SetScrollbarSize(0, 100, 0);
  EXPECT_TRUE(testing_support::untouched_outside(render(), wxRect(), kBehind));
  testing_support::left_down(*bar, wxPoint(5, 150));
  testing_support::mouse_motion(*bar, wxPoint(5, 150), true);
  EXPECT_EQ(changes_after_pumping(), 0);
  EXPECT_EQ(bar->GetThumbPosition(), 0);
}

TEST_F(ScrollbarTest, ClickAboveOrBelowTheThumbMovesOneUnitAndPostsOnce) {
  bar->SetScrollbarSize(50, 50, 200);  // thumb from 50 to 100
  testing_support::left_down(*bar, wxPoint(5, 150));
  EXPECT_EQ(bar->GetThumbPosition(), 51);
  EXPECT_EQ(changes, 0) << "posted inline instead of queued";
  EXPECT_EQ(changes_after_pumping(), 1);
  testing_support::left_down(*bar, wxPoint(5, 10));
  EXPECT_EQ(bar->GetThumbPosition(), 50);
  EXPECT_EQ(changes_after_pumping(), 2);
  testing_support::left_down(*bar, wxPoint(5, 70));  // on the thumb
  EXPECT_EQ(bar->GetThumbPosition(), 50);
  EXPECT_EQ(changes_after_pumping(), 2);
}

TEST_F(ScrollbarTest, DragFollowsThePointerKeepingWhereTheThumbWasGrabbed) {
  bar->SetScrollbarSize(0, 100, 1000);  // 200 px for 1000 units: 5 units a pixel
  testing_support::mouse_motion(*bar, wxPoint(5, 10), true);  // on the thumb: starts the drag
  EXPECT_EQ(bar->GetThumbPosition(), 0);
  testing_support::mouse_motion(*bar, wxPoint(5, 15), true);  // grabbed 15 px below its top
  EXPECT_EQ(bar->GetThumbPosition(), 0);
  testing_support::mouse_motion(*bar, wxPoint(5, 65), true);
  EXPECT_EQ(bar->GetThumbPosition(), 250);
  testing_support::mouse_motion(*bar, wxPoint(-100, 115), true);  // forwarded, still dragging
  EXPECT_EQ(bar->GetThumbPosition(), 500);
  testing_support::mouse_motion(*bar, wxPoint(5, 500), true);
  EXPECT_EQ(bar->GetThumbPosition(), 900);
  EXPECT_EQ(changes_after_pumping(), 5);

  end_drag(*bar);
  testing_support::mouse_motion(*bar, wxPoint(-100, 10), true);  // forwarded, no drag: ignored
  EXPECT_EQ(bar->GetThumbPosition(), 900);
  EXPECT_EQ(changes_after_pumping(), 5);
}

TEST_F(ScrollbarTest, TheFirstDragEventStepsTowardsThePointer) {
  bar->SetScrollbarSize(50, 50, 200);
  testing_support::mouse_motion(*bar, wxPoint(5, 190), true);
  EXPECT_EQ(bar->GetThumbPosition(), 51);
  EXPECT_EQ(changes_after_pumping(), 1);
}

TEST_F(ScrollbarTest, LongRangesDoNotOverflow) {
  // A hundred thousand rows of 30 px: products of range and height pass 32 bits.
  bar->SetSize(14, 1000);
  bar->SetScrollbarSize(2'999'000, 1000, 3'000'000);
  EXPECT_EQ(bar->ThumbTop(1000), 999);
  EXPECT_EQ(bar->ThumbHeight(1000), 20);
  testing_support::mouse_motion(*bar, wxPoint(5, 995), true);
  testing_support::mouse_motion(*bar, wxPoint(5, 995), true);  // grab offset 995 − 999
  testing_support::mouse_motion(*bar, wxPoint(5, 896), true);
  EXPECT_EQ(bar->GetThumbPosition(), 2'700'000);
}

TEST_F(ScrollbarTest, ABarWithoutHeightIgnoresTheSharedDragAndDrawsNothing) {
  bar->SetScrollbarSize(0, 100, 1000);
  ui::Scrollbar* hidden = make(wxSize(14, 0));
  hidden->SetMinSize(wxSize(0, 0));
  hidden->SetSize(14, 0);
  ASSERT_EQ(hidden->GetSize().GetHeight(), 0);
  hidden->SetScrollbarSize(0, 100, 1000);
  testing_support::mouse_motion(*bar, wxPoint(5, 10), true);  // a drag under way elsewhere
  testing_support::mouse_motion(*hidden, wxPoint(-100, 50), true);
  EXPECT_EQ(hidden->GetThumbPosition(), 0);
  const wxImage picture =
      testing_support::render_to_image(wxSize(4, 4), [hidden](wxDC& dc) { hidden->OnRender(dc); });
  EXPECT_TRUE(testing_support::untouched_outside(picture, wxRect(), *wxWHITE));
}

}  // namespace
