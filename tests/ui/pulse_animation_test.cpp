// The loading ring: a disc at the start, growing and fading out over its duration, looping,
// and stopping on the tick after Stop(false).
#include "ui/pulse_animation.h"

#include <gtest/gtest.h>

#include "testing/gui/animation_clock.h"
#include "testing/gui/capture.h"
#include "testing/gui/host_frame.h"
#include "ui/animation_loop.h"

namespace {

using testing_support::colour_at;
using testing_support::fake_animation_clock;

const wxColour kRing(0x00, 0x19, 0xaf);
const wxColour kBackground(0xf7, 0xfa, 0xfc);

class PulseAnimationTest : public ::testing::Test {
 protected:
  PulseAnimationTest() : pulse(new ui::PulseAnimation(host, 25, 5, kRing, kBackground, 1000, 5)) {
    pulse->SetSize(50, 50);
  }
  ~PulseAnimationTest() override { pulse->Stop(true); }

  wxImage render() {
    return testing_support::render_to_image(pulse->GetSize(),
                                            [this](wxDC& dc) { pulse->OnRender(dc); });
  }

  testing_support::host_frame host;
  fake_animation_clock clock;
  ui::PulseAnimation* pulse;
};

TEST_F(PulseAnimationTest, StartsAsAFilledDiscOfTheStartRadius) {
  EXPECT_EQ(pulse->GetMinSize(), wxSize(25, 25));
  EXPECT_FALSE(AnimationLoop::Get().Contains(pulse));
  const wxImage picture = render();
  EXPECT_EQ(colour_at(picture, 25, 25), kRing);  // no hole: radius 5 − thickness 5
  EXPECT_EQ(colour_at(picture, 22, 25), kRing);
  EXPECT_EQ(colour_at(picture, 25 + 7, 25), kBackground);
  EXPECT_EQ(colour_at(picture, 0, 0), kBackground);
}

TEST_F(PulseAnimationTest, GrowsAndFadesWithAQuadraticEaseOutThenLoops) {
  pulse->Start();
  clock.tick(8);  // 0 ms
  clock.tick(500);
  // quadratic ease-out at 0.5: three quarters of the way.
  EXPECT_EQ(pulse->GetCurrentRadius(), 5 + 20 * 0.75);
  EXPECT_EQ(pulse->GetCurrentAlpha(), static_cast<int>(255 - 255 * 0.75));
  const wxImage picture = render();
  EXPECT_EQ(colour_at(picture, 25, 25), kBackground);  // the hole, radius 15
  const wxColour band = colour_at(picture, 25 + 17, 25);
  EXPECT_NE(band, kBackground);  // a faded ring between radius 15 and 20
  EXPECT_NE(band, kRing);

  clock.tick(500);
  EXPECT_EQ(pulse->GetCurrentRadius(), 25);
  EXPECT_EQ(pulse->GetCurrentAlpha(), 0);
  clock.tick(100);  // back to the start, then 100 ms on
  EXPECT_EQ(pulse->GetCurrentRadius(), 5 + static_cast<int>(20 * 0.19f));
}

TEST_F(PulseAnimationTest, StopWithoutRemovalEndsOnTheNextTickWithoutAdvancing) {
  pulse->Start();
  clock.tick(8);
  clock.tick(200);
  const double radius = pulse->GetCurrentRadius();
  pulse->Stop(false);
  EXPECT_TRUE(AnimationLoop::Get().Contains(pulse));
  clock.tick(200);
  EXPECT_FALSE(AnimationLoop::Get().Contains(pulse));
  EXPECT_EQ(pulse->GetCurrentRadius(), radius);

  pulse->Start();  // resumes where it stopped
  clock.tick(8);
  clock.tick(100);
  EXPECT_GT(pulse->GetCurrentRadius(), radius);
}

}  // namespace
