// composite_subscription: the handle that ends a stream's subscription and
// runs its clean-up actions. Copies share one state.

#ifndef RX_SUBSCRIPTION_H_
#define RX_SUBSCRIPTION_H_

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "rx/error.h"

namespace rx {

class composite_subscription {
 public:
  composite_subscription() : state_(std::make_shared<state>()) {}

  bool is_subscribed() const { return state_->subscribed.load(std::memory_order_acquire); }

  // Runs `cleanup` once, when the subscription ends; at once when it has
  // ended already.
  void add(std::function<void()> cleanup) const {
    if (!cleanup) return;
    {
      std::lock_guard<std::mutex> lock(state_->mu);
      if (state_->subscribed.load(std::memory_order_relaxed)) {
        state_->cleanups.push_back(std::move(cleanup));
        return;
      }
    }
    run(cleanup);
  }

  // Ends `inner` together with this subscription.
  void add(const composite_subscription& inner) const {
    if (inner.state_ == state_) return;
    add([inner] { inner.unsubscribe(); });
  }

  // Thread-safe and idempotent; the first call runs the clean-up actions in
  // the order they were added, on the calling thread. It never waits for
  // work running on other threads.
  void unsubscribe() const {
    std::vector<std::function<void()>> cleanups;
    {
      std::lock_guard<std::mutex> lock(state_->mu);
      if (!state_->subscribed.load(std::memory_order_relaxed)) return;
      state_->subscribed.store(false, std::memory_order_release);
      cleanups.swap(state_->cleanups);
    }
    for (auto& cleanup : cleanups) run(cleanup);
  }

  friend bool operator==(const composite_subscription& a, const composite_subscription& b) {
    return a.state_ == b.state_;
  }
  friend bool operator!=(const composite_subscription& a, const composite_subscription& b) {
    return !(a == b);
  }

 private:
  struct state {
    std::mutex mu;
    std::atomic<bool> subscribed{true};
    std::vector<std::function<void()>> cleanups;
  };

  static void run(const std::function<void()>& cleanup) noexcept {
    try {
      cleanup();
    } catch (...) {
      report_unhandled_error(std::current_exception());
    }
  }

  std::shared_ptr<state> state_;
};

}  // namespace rx

#endif  // RX_SUBSCRIPTION_H_
