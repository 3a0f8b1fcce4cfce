#ifndef TESTING_BURST_TIMER_H_
#define TESTING_BURST_TIMER_H_

#include <algorithm>
#include <chrono>

namespace testing_support {

// Times a burst of calls that a debounce should merge into one value. Each call restarts the
// debounce somewhere between its start and its end, so two restarts lie at most from the start
// of one call to the end of the next apart. When that reaches the debounce period, the machine
// stalled inside the burst and the burst may rightly have been split: a test then cannot judge
// it and sends another.
class burst_timer {
 public:
  using clock = std::chrono::steady_clock;

  template <typename Call>
  void call(Call&& work) {
    const clock::time_point start = clock::now();
    work();
    const clock::time_point end = clock::now();
    if (calls_++ > 0) longest_ = std::max(longest_, end - previous_start_);
    previous_start_ = start;
  }

  // Whether two consecutive calls may have been `period` or more apart.
  bool stalled(clock::duration period) const { return longest_ >= period; }

 private:
  int calls_ = 0;
  clock::time_point previous_start_;
  clock::duration longest_ = clock::duration::zero();
};

}  // namespace testing_support

#endif  // TESTING_BURST_TIMER_H_
