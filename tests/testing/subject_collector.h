#ifndef TESTING_SUBJECT_COLLECTOR_H_
#define TESTING_SUBJECT_COLLECTOR_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "rx/subject.h"
#include "rx/subscription.h"

namespace testing_support {

// Every value a subject delivers, in order, for waiting on from the test thread.
template <class T>
class subject_collector {
 public:
  explicit subject_collector(rx::subjects::subject<T>& subject,
                             std::chrono::milliseconds patience = std::chrono::seconds(20))
      : patience_(patience), state_(std::make_shared<state>()) {
    // The delivery holds the values itself: unsubscribing does not wait for a delivery already
    // under way on another thread, which may end after this collector is gone.
    subscription_ = subject.get_observable().subscribe([held = state_](const T& value) {
      std::lock_guard<std::mutex> lock(held->mutex);
      held->values.push_back(value);
      held->changed.notify_all();
    });
  }
  ~subject_collector() { subscription_.unsubscribe(); }
  subject_collector(const subject_collector&) = delete;
  subject_collector& operator=(const subject_collector&) = delete;

  // True once `value` has arrived `times` times.
  bool wait_for(const T& value, int times = 1) {
    return wait_for_match([&](const T& v) { return v == value; }, times);
  }
  // True once `times` values that `match` has accepted have arrived.
  bool wait_for_match(const std::function<bool(const T&)>& match, int times = 1) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_for(lock, patience_, [&] {
      int n = 0;
      for (const T& v : state_->values) n += match(v) ? 1 : 0;
      return n >= times;
    });
  }
  std::vector<T> values() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->values;
  }

 private:
  struct state {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<T> values;
  };

  const std::chrono::milliseconds patience_;
  std::shared_ptr<state> state_;
  rx::composite_subscription subscription_;
};

}  // namespace testing_support

#endif  // TESTING_SUBJECT_COLLECTOR_H_
