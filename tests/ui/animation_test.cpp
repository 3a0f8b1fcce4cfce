// The animation base and its shared loop: who is ticked, by how much, and when the one timer
// runs. Time is stepped by the test; the loop's own timer, when it fires, sees 0 ms pass.
#include "ui/animation.h"

#include <gtest/gtest.h>
#include <wx/dc.h>
#include <wx/frame.h>

#include <functional>
#include <vector>

#include "testing/gui/animation_clock.h"
#include "testing/gui/capture.h"
#include "testing/gui/host_frame.h"
#include "testing/gui/pump.h"
#include "ui/animation_loop.h"

namespace {

using testing_support::fake_animation_clock;
using testing_support::host_frame;

// Records every step it is given; `on_tick` runs inside OnCalculate.
class probe : public Animation {
 public:
  // The 7 is passed as an id, and the first test checks that the widget does not end up with it.
  explicit probe(wxWindow* parent, wxColour colour = *wxRED)
      : Animation(parent, 60, 7), colour_(colour) {}

  void OnRender(wxDC& dc) override {
    ++paints;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(colour_));
    dc.DrawRectangle(wxPoint(0, 0), GetSize());
  }
  // The step is stored before the callback runs, so an animation that stops itself here has still
  // recorded the tick.
  void OnCalculate(float elapsed) override {
    steps.push_back(elapsed);
    if (on_tick) on_tick();
  }

  std::vector<float> steps;
  std::function<void()> on_tick;
  int paints = 0;

 private:
  wxColour colour_;
};

AnimationLoop& loop() { return AnimationLoop::Get(); }

class AnimationTest : public ::testing::Test {
 protected:
  // The loop is shared by the whole process, so an animation left in it would be ticked during
  // later tests. gtest runs this before the fixture's members are destroyed, while the widgets
  // still exist.
  void TearDown() override { ASSERT_EQ(loop().Count(), 0u) << "a test left an animation started"; }

  host_frame host;
  fake_animation_clock clock;
};

TEST_F(AnimationTest, EveryAnimationTakesAFreshIdAndIsNotStartedByConstruction) {
  auto* a = new probe(host);
  auto* b = new probe(host);
  EXPECT_NE(a->GetId(), 7);
  EXPECT_NE(a->GetId(), b->GetId());
  EXPECT_EQ(a->GetName(), "panel");
  EXPECT_FALSE(loop().Contains(a));
  EXPECT_FALSE(a->IsStopped());
  EXPECT_FALSE(loop().IsRunning());
}

TEST_F(AnimationTest, TimerRunsExactlyWhileAnAnimationIsStarted) {
  auto* a = new probe(host);
  auto* b = new probe(host);
  a->Stop(true);  // never started: harmless
  EXPECT_FALSE(loop().IsRunning());
  // Two animations share one timer: the first Start sets it going, and it ends with the last
  // Stop(true), not the first.
  a->Start();
  b->Start();
  EXPECT_TRUE(loop().IsRunning());
  EXPECT_EQ(loop().GetInterval(), 8);
  a->Stop(true);
  EXPECT_TRUE(loop().IsRunning());
  b->Stop(true);
  EXPECT_FALSE(loop().IsRunning());
  EXPECT_EQ(loop().Count(), 0u);
}

TEST_F(AnimationTest, StepsAreTheTimeBetweenTicksAndTheFirstAfterIdleIsZero) {
  auto* a = new probe(host);
  a->Start();
  // advance moves the time without ticking. The first step must be 0 and not 60008, or an
  // animation would jump ahead after an idle spell.
  clock.advance(60'000);  // idle for a minute before the first tick
  clock.tick(8);
  clock.tick(10);
  clock.tick(25);
  EXPECT_EQ(a->steps, (std::vector<float>{0, 10, 25}));

  a->Stop(true);
  clock.advance(5'000);
  a->Start();
  clock.tick(8);
  clock.tick(8);
  // Emptying the loop drops the time base as well: the restart gives 0 and then 8, with nothing of
  // the 5000 ms pause.
  EXPECT_EQ(a->steps, (std::vector<float>{0, 10, 25, 0, 8}));
  a->Stop(true);
}

TEST_F(AnimationTest, StartingAStartedAnimationKeepsOneEntryAndDoesNotRebase) {
  auto* a = new probe(host);
  a->Start();
  clock.tick(8);
  // A second entry would double the steps, and a new time base would turn the next step into 0
  // instead of 12.
  a->Start();
  EXPECT_EQ(loop().Count(), 1u);
  clock.tick(12);
  EXPECT_EQ(a->steps, (std::vector<float>{0, 12}));
  a->Stop(true);
}

TEST_F(AnimationTest, ClockGoingBackwardsStepsByZero) {
  auto* a = new probe(host);
  a->Start();
  clock.tick(8);
  // The negative difference becomes 0, yet the base follows the clock back. Measured from the old
  // base, the next tick would be -4991 and not 9.
  clock.tick(-5'000);
  clock.tick(9);
  EXPECT_EQ(a->steps, (std::vector<float>{0, 0, 9}));
  a->Stop(true);
}

TEST_F(AnimationTest, StopWithoutRemovalKeepsTicking) {
  auto* a = new probe(host);
  a->Start();
  // Stop(false) merely sets the flag in the base class. Leaving the loop is up to the derived
  // animation, and this probe doesn't do it, so it is still stepped.
  a->Stop(false);
  EXPECT_TRUE(a->IsStopped());
  EXPECT_TRUE(loop().Contains(a));
  clock.tick(8);
  EXPECT_EQ(a->steps.size(), 1u);
  a->Start();
  EXPECT_FALSE(a->IsStopped());
  a->Stop(true);
}

TEST_F(AnimationTest, AnAnimationStoppingItselfStillLetsTheOthersTickOnce) {
  auto* first = new probe(host);
  auto* second = new probe(host);
  // The entry is removed while the loop is in the middle of a tick. The second animation must be
  // neither skipped nor ticked twice because of it.
  first->on_tick = [first] { first->Stop(true); };
  first->Start();
  second->Start();
  clock.tick(8);
  EXPECT_EQ(first->steps.size(), 1u);
  EXPECT_EQ(second->steps.size(), 1u);
  clock.tick(8);
  EXPECT_EQ(first->steps.size(), 1u);
  EXPECT_EQ(second->steps.size(), 2u);
  second->Stop(true);
}

TEST_F(AnimationTest, DestroyingAStartedAnimationRemovesItAndStopsTheTimer) {
  auto* a = new probe(host);
  a->Start();
  // Destroy deletes a child window at once, so `a` must not be used from here on; the checks ask
  // the loop instead.
  a->Destroy();
  EXPECT_EQ(loop().Count(), 0u);
  EXPECT_FALSE(loop().IsRunning());
  clock.tick(8);  // touches nothing
}

TEST_F(AnimationTest, AnAnimationDestroyedByAnotherInTheSameTickIsSkipped) {
  auto* first = new probe(host);
  auto* second = new probe(host);
  auto* third = new probe(host);
  // Captured by reference so that the pointer can be cleared. Without the null check a further
  // tick would destroy the same window again.
  first->on_tick = [&second] {
    if (second != nullptr) second->Destroy();
    second = nullptr;
  };
  first->Start();
  second->Start();
  third->Start();
  clock.tick(8);
  // First and third remain. The loop must not reach the destroyed widget later in the same tick,
  // and the third must still get its step.
  EXPECT_EQ(loop().Count(), 2u);
  EXPECT_EQ(third->steps.size(), 1u);
  first->Stop(true);
  third->Stop(true);
}

TEST_F(AnimationTest, TheLoopsOwnTimerTicksAndRepaintsAShownAnimation) {
  auto* a = new probe(host, wxColour(0, 25, 175));
  a->SetSize(0, 0, 40, 30);
  ASSERT_TRUE(host.show());
  ASSERT_TRUE(testing_support::pump_until([a] { return a->paints > 0; }));
  // The paint caused by showing the window is waited for first, so that any higher count comes
  // after Start. Both ASSERTs stand before Start too: a failure there leaves nothing in the loop
  // for TearDown to find.
  const int painted = a->paints;
  a->Start();
  // Each tick invalidates the widget, so the toolkit paints it again.
  EXPECT_TRUE(testing_support::pump_until(
      [a, painted] { return a->steps.size() >= 3 && a->paints > painted; }));
  // Stopped before the capture, so the loop asks for no more repaints. The points below are the
  // middle and two opposite corners of the 40 x 30 widget, whose last pixel is (39, 29).
  a->Stop(true);
  // Painted through a graphics context, every pixel of it.
  const wxImage picture = testing_support::capture_window(*a);
  EXPECT_EQ(testing_support::colour_at(picture, 20, 15), wxColour(0, 25, 175));
  EXPECT_EQ(testing_support::colour_at(picture, 0, 0), wxColour(0, 25, 175));
  EXPECT_EQ(testing_support::colour_at(picture, 39, 29), wxColour(0, 25, 175));
}

}  // namespace
