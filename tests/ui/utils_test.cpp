// The toolkit's small helpers: the colour cross-fade, the frame limiters, bringing the
// application to the front.
#include "ui/utils.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/stopwatch.h>

#include "testing/gui/host_frame.h"

namespace {

TEST(UtilsTest, TransistToInterpolatesEachChannelAndIsOpaque) {
  const wxColour grey(71, 76, 89);
  const wxColour blue(0, 25, 175, 10);
  // Channels are cut down to whole numbers, not rounded: at 0.5 red is 35.5 and becomes 35, at
  // 0.25 blue is 89 + 21.5 = 110.5 and becomes 110. The alpha of 10 in the target colour must not
  // show even at 1.0.
  struct {
    double t;
    wxColour expected;
  } cases[] = {
      {0.0, wxColour(71, 76, 89, 255)},
      {0.5, wxColour(35, 50, 132, 255)},
      {1.0, wxColour(0, 25, 175, 255)},
      {0.25, wxColour(53, 63, 110, 255)},
  };
  for (const auto& c : cases) {
    const wxColour got = ui::Utils::TransistTo(grey, blue, c.t);
    EXPECT_TRUE(ui::Utils::Compare(got, c.expected))
        << "t=" << c.t << " gave " << got.GetAsString(wxC2S_CSS_SYNTAX);
  }
}

TEST(UtilsTest, CompareLooksAtAllFourChannels) {
  EXPECT_TRUE(ui::Utils::Compare(wxColour(1, 2, 3, 4), wxColour(1, 2, 3, 4)));
  EXPECT_FALSE(ui::Utils::Compare(wxColour(1, 2, 3, 4), wxColour(1, 2, 3, 5)));
  // Both alphas default to opaque here, so blue alone makes the difference.
  EXPECT_FALSE(ui::Utils::Compare(wxColour(1, 2, 3), wxColour(1, 2, 4)));
}

// A paused watch holds its time, so the thresholds are checked exactly.
TEST(UtilsTest, LimitersSkipUntilTheirTimeHasPassedThenRestart) {
  wxStopWatch watch;
  // Start takes the time already elapsed, and Pause freezes it there; a running watch could cross
  // the threshold before the call.
  watch.Start(15);
  watch.Pause();
  EXPECT_TRUE(ui::Utils::LimitFPS(watch, 60));  // 15 < 1000 / 60
  watch.Start(16);
  watch.Pause();
  // The limit is the whole number 16, since 1000 / 60 drops its fraction; against 16.67 this frame
  // would still be skipped.
  EXPECT_FALSE(ui::Utils::LimitFPS(watch, 60));
  EXPECT_LT(watch.Time(), 16);  // restarted from 0

  watch.Start(99);
  watch.Pause();
  EXPECT_TRUE(ui::Utils::LimitMillis(watch, 100));
  watch.Start(100);
  watch.Pause();
  EXPECT_FALSE(ui::Utils::LimitMillis(watch, 100));
}

// The caller owns the counter, which is passed by reference. Three calls return 0, the fourth
// reaches the limit of 4 and reports the time left, and the counter stays at 4 afterwards.
TEST(UtilsTest, FpsLimitCountsFramesThenReportsTheTimeLeft) {
  wxStopWatch watch;
  watch.Start(100);
  watch.Pause();
  int frames = 0;
  EXPECT_EQ(ui::Utils::FPSLimit(watch, frames, 4), 0.0f);
  EXPECT_EQ(ui::Utils::FPSLimit(watch, frames, 4), 0.0f);
  EXPECT_EQ(ui::Utils::FPSLimit(watch, frames, 4), 0.0f);
  EXPECT_EQ(ui::Utils::FPSLimit(watch, frames, 4), 150.0f);  // 1000 / 4 − 100
  EXPECT_EQ(frames, 4);
}

TEST(UtilsTest, TakeFocusIsHarmlessWithAndWithoutWindows) {
  ui::Utils::TakeFocus();  // nothing shown
  testing_support::host_frame host;
  ASSERT_TRUE(host.show());
  // Iconized first, so the last check can pass only if the window was restored.
  host.frame().Iconize(true);
  ui::Utils::TakeFocus();
  EXPECT_TRUE(host.frame().IsShown());
  EXPECT_FALSE(host.frame().IsIconized());
}

}  // namespace
