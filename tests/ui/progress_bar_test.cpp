// The progress bar and ring: the value kept within its range, what each style paints, the
// percentage, the pulse cross-fade on the loop's clock, and ranges that are empty.
#include "ui/progress_bar.h"

#include <gtest/gtest.h>

#include "testing/gui/animation_clock.h"
#include "testing/gui/capture.h"
#include "testing/gui/host_frame.h"
#include "ui/animation_loop.h"

namespace {

using testing_support::colour_at;
using testing_support::fake_animation_clock;
using testing_support::host_frame;

const wxColour kTrack(0xaa, 0xaa, 0xaa);
const wxColour kFill(0x00, 0x19, 0xaf);
const wxColour kBehind(237, 241, 244);

class ProgressBarTest : public ::testing::Test {
 protected:
  ui::ProgressBar* make(int style, wxSize size) {
    // The track and fill colours are given explicitly, so the pixel checks do not depend on any
    // defaults.
    auto* bar = new ui::ProgressBar(host, wxID_ANY, kTrack, kFill, style);
    bar->SetSize(size);
    return bar;
  }
  static wxImage render(ui::ProgressBar& bar) {
    return testing_support::render_to_image(bar.GetSize(), [&bar](wxDC& dc) { bar.OnRender(dc); });
  }

  host_frame host;
  fake_animation_clock clock;
};

// The colour the pulse gives the track at `progress`: tweeny's cubic in-out on 8-bit channels,
// which halves the difference in integers first.
wxColour pulse_colour(float progress) {
  // The result is truncated to a whole channel value, as the tests compare colours exactly.
  // Halfway, red is 170 - 85 = 85; green is 170 - 72 = 98, because -145 / 2 drops its half; blue
  // is 170 + 2 = 172.
  auto channel = [progress](int from, int to) {
    float p = progress * 2;
    if (p < 1) return static_cast<uint8_t>(((to - from) / 2) * p * p * p + from);
    p -= 2;
    return static_cast<uint8_t>(((to - from) / 2) * (p * p * p + 2) + from);
  };
  return wxColour(channel(kTrack.Red(), kFill.Red()), channel(kTrack.Green(), kFill.Green()),
                  channel(kTrack.Blue(), kFill.Blue()));
}

TEST_F(ProgressBarTest, ConstructionGivesTheDocumentedDefaults) {
  ui::ProgressBar* bar = make(ui::ProgressBar::kBar, wxSize(100, 10));
  EXPECT_EQ(bar->GetMin(), 0);
  EXPECT_EQ(bar->GetMax(), 100);
  EXPECT_EQ(bar->GetValue(), 0);
  EXPECT_EQ(bar->GetRadious(), 0);
  EXPECT_EQ(bar->GetCircleWidth(), 15);
  EXPECT_EQ(bar->GetMinSize(), wxSize(20, 20));
  // The window background is a colour of its own and not the track colour passed in. It is what
  // shows in the ring's hole and corners.
  EXPECT_EQ(bar->GetBackgroundColour(), kBehind);
  EXPECT_FALSE(AnimationLoop::Get().Contains(bar));
}

TEST_F(ProgressBarTest, SetValueKeepsWithinTheRange) {
  ui::ProgressBar* bar = make(ui::ProgressBar::kBar, wxSize(100, 10));
  // The range comes first, because SetValue clamps to the limits in force when it is called.
  bar->SetMin(0);
  bar->SetMax(1000);
  const struct {
    int set, kept;
  } cases[] = {{500, 500}, {1500, 1000}, {-3, 0}, {1000, 1000}, {0, 0}};
  for (const auto& c : cases) {
    bar->SetValue(c.set);
    EXPECT_EQ(bar->GetValue(), c.kept) << c.set;
  }
}

TEST_F(ProgressBarTest, BarFillsFromTheLeftInProportion) {
  ui::ProgressBar* bar = make(ui::ProgressBar::kBar, wxSize(200, 10));
  bar->SetMax(1000);
  // 200 pixels stand for 1000, so 250 fills 50. The 1500 is first clamped to 1000 and fills the
  // whole width.
  const struct {
    int value;
    int fill_to;  // pixels from the left edge that show the fill
  } cases[] = {{0, 0}, {250, 50}, {500, 100}, {1500, 200}};
  for (const auto& c : cases) {
    bar->SetValue(c.value);
    const wxImage picture = render(*bar);
    // The samples stay a pixel or two away from the boundary, where colours may blend. Value 0 has
    // no fill to sample and a full bar no track, and those coordinates would lie outside the
    // picture.
    if (c.fill_to > 0) {
      EXPECT_EQ(colour_at(picture, c.fill_to - 2, 5), kFill) << c.value;
    }
    if (c.fill_to < 200) {
      EXPECT_EQ(colour_at(picture, c.fill_to + 1, 5), kTrack) << c.value;
    }
  }
}

TEST_F(ProgressBarTest, BarNeverDrawsALabel) {
  ui::ProgressBar* bar = make(ui::ProgressBar::kBar, wxSize(200, 40));
  bar->SetDrawLabel(true);
  bar->SetForegroundColour(*wxRED);
  bar->SetValue(50);
  const wxImage picture = render(*bar);
  // Row 20 runs through the middle of the bar, where a label would cross it; any red from text
  // would be neither of the two colours.
  for (int x = 0; x < 200; ++x) {
    const wxColour seen = colour_at(picture, x, 20);
    ASSERT_TRUE(seen == kFill || seen == kTrack) << x << ": " << seen.GetAsString().utf8_string();
  }
}

TEST_F(ProgressBarTest, RingFillsTheSectorCounterClockwiseFromTwelve) {
  ui::ProgressBar* ring = make(ui::ProgressBar::kRing, wxSize(100, 100));
  ring->SetMax(1000);
  ring->SetValue(500);
  wxImage picture = render(*ring);
  // The ring is 15 wide on a radius of 50, so it covers distances from 35 to 50 from the centre.
  // This point and the one opposite are 42 away.
  EXPECT_EQ(colour_at(picture, 8, 50), kFill);     // the left half of the ring
  EXPECT_EQ(colour_at(picture, 92, 50), kTrack);   // the right half
  EXPECT_EQ(colour_at(picture, 50, 50), kBehind);  // the hole of the ring width
  EXPECT_EQ(colour_at(picture, 0, 0), kBehind);    // outside the disc

  ring->SetValue(250);  // a quarter: from 12 o'clock to 9 o'clock
  picture = render(*ring);
  // The point is 30 left of and 30 above the centre, a distance of about 42, so it lies in the
  // ring's upper left quarter. Its mirror image below must still be track.
  EXPECT_EQ(colour_at(picture, 20, 20), kFill);
  EXPECT_EQ(colour_at(picture, 20, 80), kTrack);

  // Zero needs its own check: an elliptic arc in wxDC with equal start and end angles is drawn as
  // a full ellipse.
  ring->SetValue(0);
  picture = render(*ring);
  EXPECT_EQ(colour_at(picture, 8, 50), kTrack);
}

TEST_F(ProgressBarTest, RingLabelIsTheWholePercentWithALeadingSpace) {
  ui::ProgressBar* ring = make(ui::ProgressBar::kRing, wxSize(100, 100));
  ring->SetMax(1000);
  // The percentage is cut off, not rounded: 999 of 1000 is 99.9 and shows 99, and 426 is 42.6 and
  // shows 42. So 100% appears only at the maximum.
  const struct {
    int value;
    const char* label;
  } cases[] = {{500, " 50%"}, {0, " 0%"}, {999, " 99%"}, {1000, " 100%"}, {426, " 42%"}};
  for (const auto& c : cases) {
    ring->SetValue(c.value);
    EXPECT_EQ(ring->GetPercentLabel(), c.label);
  }

  ring->SetValue(500);
  ring->SetForegroundColour(*wxBLACK);
  auto dark_pixels = [](const wxImage& picture) {
    int dark = 0;
    // The window of 40 x 30 pixels lies wholly in the hole: its corners are 25 from the centre and
    // the ring begins at 35. The fill has no red and would otherwise be counted as dark.
    for (int y = 35; y < 65; ++y)
      for (int x = 30; x < 70; ++x) dark += colour_at(picture, x, y).Red() < 100;
    return dark;
  };
  EXPECT_EQ(dark_pixels(render(*ring)), 0);
  ring->SetDrawLabel(true);
  EXPECT_GT(dark_pixels(render(*ring)), 10);
}

TEST_F(ProgressBarTest, AnEmptyOrInvertedRangeDrawsTheTrackAlone) {
  for (int style : {ui::ProgressBar::kBar, ui::ProgressBar::kRing}) {
    ui::ProgressBar* bar = make(style, wxSize(100, 100));
    bar->SetDrawLabel(true);
    // The range is first 0 to 0, where a proportion would divide by zero, and then 0 to -10.
    // Either way there is no fill and the label is empty, even with labels switched on.
    for (int max : {0, -10}) {
      bar->SetMin(0);
      bar->SetMax(max);
      bar->SetValue(5);
      const wxImage picture = render(*bar);
      EXPECT_EQ(colour_at(picture, 5, 50), kTrack) << style << " " << max;
      EXPECT_EQ(bar->GetPercentLabel(), "");
    }
  }
}

TEST_F(ProgressBarTest, PulseSwingsTheTrackToTheFillAndBackTwentyFiveHundredMsEachWay) {
  ui::ProgressBar* bar = make(ui::ProgressBar::kBar, wxSize(100, 10));
  bar->SetMax(1000);
  // A full bar, so that any track colour seen while pulsing shows that the fill is left out.
  bar->SetValue(1000);
  bar->Pulse(true);
  EXPECT_TRUE(AnimationLoop::Get().Contains(bar));
  clock.tick(8);  // the first tick: 0 ms
  clock.tick(1250);
  EXPECT_EQ(bar->GetTrackColour(), pulse_colour(0.5f));
  clock.tick(1250);
  // Halving in integers loses a unit: green goes 170 - 2 * 72 = 26 and blue 170 + 2 * 2 = 174,
  // where kFill has 25 and 175.
  EXPECT_EQ(bar->GetTrackColour(), wxColour(0, 26, 174));  // the easing's end, not kFill
  EXPECT_EQ(bar->GetTrackColour(), pulse_colour(1.0f));
  // While pulsing the bar shows only its track, in the pulsing colour.
  EXPECT_EQ(colour_at(render(*bar), 50, 5), wxColour(0, 26, 174));

  // 625 of 2500 ms on the way back leaves the progress at 0.75.
  clock.tick(625);  // turns back, then a quarter of the way
  EXPECT_EQ(bar->GetTrackColour(), pulse_colour(0.75f));
  // 625 + 1875 completes the way back. At progress 0 the easing adds nothing, so the track colour
  // is met exactly.
  clock.tick(1875);
  EXPECT_EQ(bar->GetTrackColour(), kTrack);
  clock.tick(1250);  // and forward again
  EXPECT_EQ(bar->GetTrackColour(), pulse_colour(0.5f));

  // Unlike Stop(false), this takes the bar out of the loop at once. The track keeps its half-way
  // colour, but the full bar covers it with the fill again.
  bar->Pulse(false);
  EXPECT_FALSE(AnimationLoop::Get().Contains(bar));
  EXPECT_EQ(bar->GetTrackColour(), pulse_colour(0.5f));  // left as it was
  EXPECT_EQ(colour_at(render(*bar), 50, 5), kFill);
}

TEST_F(ProgressBarTest, PulseStepsInWholeMilliseconds) {
  ui::ProgressBar* bar = make(ui::ProgressBar::kBar, wxSize(100, 10));
  bar->Pulse(true);
  // Were the fractions added up, 90 ms would already turn red from 170 into 169, since 85 * 0.072
  // cubed is about 0.03 and the result is truncated.
  for (int i = 0; i < 100; ++i) bar->OnCalculate(0.9f);  // each truncated to 0 ms
  EXPECT_EQ(bar->GetTrackColour(), kTrack);
  bar->OnCalculate(1250.7f);
  EXPECT_EQ(bar->GetTrackColour(), pulse_colour(0.5f));
  bar->Pulse(false);
}

TEST_F(ProgressBarTest, PulsingRingShowsTheDiscAndTheHoleOnly) {
  ui::ProgressBar* ring = make(ui::ProgressBar::kRing, wxSize(100, 100));
  ring->SetValue(50);
  ring->Pulse(true);
  const wxImage picture = render(*ring);
  // At 50 of 100 this point would show the fill if the ring were not pulsing. No time has passed
  // yet, so the track still has its starting colour.
  EXPECT_EQ(colour_at(picture, 8, 50), kTrack);
  EXPECT_EQ(colour_at(picture, 50, 50), kBehind);
  EXPECT_EQ(ring->GetPercentLabel(), "");
  ring->Pulse(false);
}

TEST_F(ProgressBarTest, ZeroSizeDrawsNothingAndDoesNotFail) {
  for (int style : {ui::ProgressBar::kBar, ui::ProgressBar::kRing}) {
    ui::ProgressBar* bar = make(style, wxSize(100, 100));
    // The default minimum of 20 x 20 is lifted first, and the ASSERT below makes sure the size
    // really became zero.
    bar->SetMinSize(wxSize(0, 0));
    bar->SetSize(0, 0);
    ASSERT_EQ(bar->GetSize(), wxSize(0, 0));
    bar->SetValue(50);
    bar->SetDrawLabel(true);
    // A picture of 4 x 4 gives the bar something to draw on, as one of its own size would have no
    // pixels. Any mark left on it would be a change from white.
    const wxImage picture = testing_support::render_to_image(
        wxSize(4, 4), [bar](wxDC& dc) { bar->OnRender(dc); }, *wxWHITE);
    EXPECT_TRUE(testing_support::untouched_outside(picture, wxRect(), *wxWHITE));
  }
}

}  // namespace
