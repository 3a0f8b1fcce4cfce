/*
 * Feeds the animation loop from a counter the test moves; an empty function restores its own
 * clock.
 */
#include "testing/gui/animation_clock.h"

#include <algorithm>

#include "ui/animation_loop.h"

namespace testing_support {

fake_animation_clock::fake_animation_clock() {
  AnimationLoop::Get().SetClock([this] { return now_; });
}

fake_animation_clock::~fake_animation_clock() { AnimationLoop::Get().SetClock({}); }

void fake_animation_clock::tick(int64_t ms) {
  advance(ms);
  AnimationLoop::Get().Notify();
}

void fake_animation_clock::run(int64_t total_ms, int64_t step_ms) {
  // With 20 ms in steps of 8, the ticks are 8, 8 and 4.
  for (int64_t done = 0; done < total_ms; done += step_ms) tick(std::min(step_ms, total_ms - done));
}

}  // namespace testing_support
