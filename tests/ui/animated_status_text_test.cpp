// The status text with cycling dots: how many dots when, stopping and resuming, and a text that
// never moves as the dots change.
#include "ui/animated_status_text.h"

#include <gtest/gtest.h>

#include "testing/gui/animation_clock.h"
#include "testing/gui/capture.h"
#include "testing/gui/host_frame.h"
#include "ui/animation_loop.h"

namespace {

class AnimatedStatusTextTest : public ::testing::Test {
 protected:
  ui::AnimatedStatusText* make() {
    // The host is the parent window, and wxWidgets deletes children with their parent, so the
    // tests need no delete of their own.
    auto* text = new ui::AnimatedStatusText(host, "Scanning for changes", 2500);
    text->SetForegroundColour(*wxBLACK);
    text->SetSize(300, 30);
    return text;
  }
  // The leftmost column with a dark pixel, and the rightmost.
  static std::pair<int, int> ink(const wxImage& picture) {
    // These start values let the first dark pixel win both comparisons. A picture with no dark
    // pixel comes back with left greater than right.
    int left = picture.GetWidth();
    int right = -1;
    for (int x = 0; x < picture.GetWidth(); ++x)
      for (int y = 0; y < picture.GetHeight(); ++y)
        if (testing_support::colour_at(picture, x, y).Red() < 128) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
    return {left, right};
  }
  static wxImage render(ui::AnimatedStatusText& text) {
    return testing_support::render_to_image(text.GetSize(),
                                            [&text](wxDC& dc) { text.OnRender(dc); });
  }

  testing_support::host_frame host;
  testing_support::fake_animation_clock clock;
};

TEST_F(AnimatedStatusTextTest, NoDotsBeforeTheFirstTick) {
  ui::AnimatedStatusText* text = make();
  EXPECT_EQ(text->GetDotCount(), 0);
  EXPECT_EQ(text->GetShownText(), "Scanning for changes");
  EXPECT_FALSE(AnimationLoop::Get().Contains(text));
}

TEST_F(AnimatedStatusTextTest, DotsFollowTheCycleAndStartAgain) {
  // The cases sit on both sides of 2500/6, 2500/2 and 2500*5/6 ms, about 416.7, 1250 and 2083.3,
  // where the second, third and fourth dot appear.
  const struct {
    int elapsed, dots;
  } cases[] = {{1, 1},    {416, 1},  {418, 2},  {1249, 2}, {1251, 3},
               {2083, 3}, {2090, 4}, {2499, 4}, {2500, 4}};
  for (const auto& c : cases) {
    // A new widget for each case, because OnCalculate adds to the time already passed.
    ui::AnimatedStatusText* text = make();
    text->OnCalculate(static_cast<float>(c.elapsed));
    EXPECT_EQ(text->GetDotCount(), c.dots) << c.elapsed << " ms";
    text->Destroy();
  }
  ui::AnimatedStatusText* text = make();
  text->Start();
  clock.tick(8);  // 0 ms
  clock.tick(2500);
  EXPECT_EQ(text->GetShownText(), "Scanning for changes....");
  clock.tick(100);  // back to the start
  EXPECT_EQ(text->GetShownText(), "Scanning for changes.");
  text->Stop(true);
}

TEST_F(AnimatedStatusTextTest, StopKeepsTheDotsAndStartResumes) {
  ui::AnimatedStatusText* text = make();
  text->Start();
  clock.tick(8);
  clock.tick(1300);
  EXPECT_EQ(text->GetDotCount(), 3);
  // Stop(false) leaves the entry in the loop, and the next tick takes it out. Had that tick also
  // counted, 1300 + 900 = 2200 ms would show four dots instead of three.
  text->Stop(false);
  clock.tick(900);  // the tick that removes it does not advance
  EXPECT_FALSE(AnimationLoop::Get().Contains(text));
  EXPECT_EQ(text->GetDotCount(), 3);
  EXPECT_EQ(text->GetShownText(), "Scanning for changes...");
  text->Start();
  clock.tick(8);
  clock.tick(900);  // 2200 ms into the cycle
  // Four dots prove the cycle resumed: 1300 + 900 = 2200 ms is past 2083.3, while 900 ms from a
  // fresh start would give two.
  EXPECT_EQ(text->GetDotCount(), 4);
  text->Stop(true);
}

TEST_F(AnimatedStatusTextTest, TextStaysPutAsDotsChangeAndRoomIsMadeForFour) {
  ui::AnimatedStatusText* text = make();
  const auto none = ink(render(*text));
  int four_width = 0;
  int four_height = 0;
  text->GetTextExtent("Scanning for changes....", &four_width, &four_height);
  EXPECT_EQ(text->GetMinSize(), wxSize(four_width, four_height));
  text->OnCalculate(1);
  const auto one = ink(render(*text));
  // Steps add up, so 1 + 2499 reaches 2500 ms and the fourth dot.
  text->OnCalculate(2499);
  const auto four = ink(render(*text));
  EXPECT_EQ(none.first, one.first);
  EXPECT_EQ(one.first, four.first);
  EXPECT_LT(none.second, one.second);
  EXPECT_LT(one.second, four.second);
  // The text starts where the four-dot text would if centred, whatever is shown now. The tolerance
  // of 2 allows for the blank margin of the first glyph.
  EXPECT_NEAR(none.first, (300 - four_width) / 2, 2);
}

}  // namespace
