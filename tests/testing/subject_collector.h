#ifndef TESTING_SUBJECT_COLLECTOR_H_
#define TESTING_SUBJECT_COLLECTOR_H_

#include <chrono>
#include <condition_variable>
#include <functional>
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
      : patience_(patience) {
    subscription_ = subject.get_observable().subscribe([this](const T& value) {
      std::lock_guard<std::mutex> lock(mutex_);
      values_.push_back(value);
      changed_.notify_all();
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
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, patience_, [&] {
      int n = 0;
      for (const T& v : values_) n += match(v) ? 1 : 0;
      return n >= times;
    });
  }
  std::vector<T> values() {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
  }

 private:
  const std::chrono::milliseconds patience_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<T> values_;
  rx::composite_subscription subscription_;
};

}  // namespace testing_support

#endif  // TESTING_SUBJECT_COLLECTOR_H_
