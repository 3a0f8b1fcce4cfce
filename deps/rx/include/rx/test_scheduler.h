// test_scheduler: workers on a virtual clock that only the test moves. Nothing
// runs until advance_by or advance_to, which run every action that falls due
// on the calling thread, in time order (for equal times, in the order they
// were scheduled), the clock standing at each action's time while it runs.
// Actions may be scheduled from any thread; time operators built on its
// coordination (sample_with_time, debounce) then tick exactly when the test
// says.

#ifndef RX_TEST_SCHEDULER_H_
#define RX_TEST_SCHEDULER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "rx/coordination.h"
#include "rx/error.h"
#include "rx/schedulers.h"
#include "rx/subscription.h"
#include "rx/worker.h"

namespace rx {
namespace schedulers {

class test_scheduler {
 public:
  test_scheduler() : state_(std::make_shared<state>()) {}
  // Drops what is still pending; workers made here schedule nothing afterwards.
  ~test_scheduler() { state_->close(); }
  test_scheduler(const test_scheduler&) = delete;
  test_scheduler& operator=(const test_scheduler&) = delete;

  scheduler get_scheduler() const {
    std::shared_ptr<state> st = state_;
    return scheduler(
        [st](composite_subscription lifetime) { return worker(st, std::move(lifetime)); });
  }
  // A worker of this clock for every subscription.
  observe_on_one_worker coordination() const { return observe_on_one_worker(get_scheduler()); }

  clock::time_point now() const { return state_->now(); }
  void advance_by(clock::duration d) { state_->advance_to(state_->now() + d); }
  void advance_to(clock::time_point t) { state_->advance_to(t); }
  // Actions waiting, those of ended subscriptions included.
  size_t pending() const { return state_->pending(); }

 private:
  class state : public detail::executor {
   public:
    clock::time_point now() const override {
      std::lock_guard<std::mutex> lock(mu_);
      return now_;
    }

    void post(clock::time_point when, composite_subscription lifetime,
              std::function<void()> action) override {
      std::lock_guard<std::mutex> lock(mu_);
      if (closed_) return;
      queue_.emplace(detail::timed_key{when, next_seq_++},
                     detail::timed_action{std::move(lifetime), std::move(action)});
    }

    void advance_to(clock::time_point target) {
      for (;;) {
        detail::timed_action next;
        {
          std::lock_guard<std::mutex> lock(mu_);
          auto first = queue_.begin();
          if (closed_ || first == queue_.end() || first->first.when > target) {
            if (now_ < target) now_ = target;
            return;
          }
          if (now_ < first->first.when) now_ = first->first.when;
          next = std::move(first->second);
          queue_.erase(first);
        }
        if (next.lifetime.is_subscribed()) {
          try {
            next.action();
          } catch (...) {
            report_unhandled_error(std::current_exception());
          }
        }
      }
    }

    size_t pending() const {
      std::lock_guard<std::mutex> lock(mu_);
      return queue_.size();
    }

    // Queued actions hold this state: dropping them breaks the cycle.
    void close() {
      detail::timed_queue dropped;
      std::lock_guard<std::mutex> lock(mu_);
      closed_ = true;
      dropped.swap(queue_);
    }

   private:
    mutable std::mutex mu_;
    // Any fixed point will do; this one is far from the epoch of the real clock.
    clock::time_point now_ = clock::time_point(std::chrono::hours(24));
    detail::timed_queue queue_;
    std::uint64_t next_seq_ = 0;
    bool closed_ = false;
  };

  std::shared_ptr<state> state_;
};

}  // namespace schedulers
}  // namespace rx

#endif  // RX_TEST_SCHEDULER_H_
