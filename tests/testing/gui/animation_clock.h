#ifndef TESTING_GUI_ANIMATION_CLOCK_H_
#define TESTING_GUI_ANIMATION_CLOCK_H_

#include <cstdint>

namespace testing_support {

// The animation loop's clock, stepped by the test: while one lives, the loop reads this clock
// instead of the steady one, so animations move only when the test says so, by exactly the
// milliseconds it says (the loop's own timer may still tick, with 0 ms passed). The loop's
// steady clock is back when it goes.
class fake_animation_clock {
 public:
  fake_animation_clock();
  ~fake_animation_clock();
  fake_animation_clock(const fake_animation_clock&) = delete;
  fake_animation_clock& operator=(const fake_animation_clock&) = delete;

  // Moves time on without a tick.
  void advance(int64_t ms) { now_ += ms; }
  // Moves time on by `ms` and runs one tick of the loop.
  void tick(int64_t ms = 8);
  // Ticks of `step_ms` until `total_ms` have passed (the last one shorter when needed).
  void run(int64_t total_ms, int64_t step_ms = 8);

 private:
  int64_t now_ = 1'000'000;
};

}  // namespace testing_support

#endif  // TESTING_GUI_ANIMATION_CLOCK_H_
