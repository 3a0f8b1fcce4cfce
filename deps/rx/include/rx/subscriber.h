// subscriber<T>: the receiving end of a stream, an observer bound to the
// composite_subscription that says whether it still wants values.

#ifndef RX_SUBSCRIBER_H_
#define RX_SUBSCRIBER_H_

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "rx/error.h"
#include "rx/subscription.h"

namespace rx {

template <class T>
class subscriber {
 public:
  using value_type = T;
  using on_next_fn = std::function<void(const T&)>;
  using on_error_fn = std::function<void(error_ptr)>;
  using on_completed_fn = std::function<void()>;

  subscriber(composite_subscription lifetime, on_next_fn on_next, on_error_fn on_error = {},
             on_completed_fn on_completed = {})
      : lifetime_(std::move(lifetime)),
        observer_(std::make_shared<observer>(std::move(on_next), std::move(on_error),
                                             std::move(on_completed))) {}

  // Does nothing once the subscription has ended or the stream has
  // terminated. An exception thrown by the handler ends this subscriber with
  // that error; the emitter never sees it.
  void on_next(const T& value) const {
    if (!lifetime_.is_subscribed() || observer_->stopped.load(std::memory_order_acquire)) return;
    if (!observer_->next) return;
    try {
      observer_->next(value);
    } catch (...) {
      on_error(std::current_exception());
    }
  }

  // Terminal calls are delivered at most once, then the subscription ends.
  // Without an error handler the error goes to report_unhandled_error.
  void on_error(error_ptr e) const {
    if (!begin_terminal()) return;
    try {
      if (observer_->error) {
        observer_->error(e);
      } else {
        report_unhandled_error(e);
      }
    } catch (...) {
      report_unhandled_error(std::current_exception());
    }
    lifetime_.unsubscribe();
  }

  void on_completed() const {
    if (!begin_terminal()) return;
    try {
      if (observer_->completed) observer_->completed();
    } catch (...) {
      report_unhandled_error(std::current_exception());
    }
    lifetime_.unsubscribe();
  }

  bool is_subscribed() const { return lifetime_.is_subscribed(); }
  void unsubscribe() const { lifetime_.unsubscribe(); }
  void add(std::function<void()> cleanup) const { lifetime_.add(std::move(cleanup)); }
  void add(const composite_subscription& inner) const { lifetime_.add(inner); }
  const composite_subscription& get_subscription() const { return lifetime_; }

 private:
  struct observer {
    observer(on_next_fn n, on_error_fn e, on_completed_fn c)
        : next(std::move(n)), error(std::move(e)), completed(std::move(c)) {}
    on_next_fn next;
    on_error_fn error;
    on_completed_fn completed;
    std::atomic<bool> stopped{false};
  };

  bool begin_terminal() const {
    if (!lifetime_.is_subscribed()) return false;
    return !observer_->stopped.exchange(true, std::memory_order_acq_rel);
  }

  composite_subscription lifetime_;
  std::shared_ptr<observer> observer_;
};

namespace detail {

template <class T>
struct handlers {
  typename subscriber<T>::on_error_fn error;
  typename subscriber<T>::on_completed_fn completed;
};

template <class T>
void assign_handlers(handlers<T>&) {}

// After on_next come an optional error handler, then an optional completion
// handler, told apart by what they can be called with.
template <class T, class F, class... Rest>
void assign_handlers(handlers<T>& h, F&& f, Rest&&... rest) {
  if constexpr (std::is_invocable_v<F&, error_ptr>) {
    static_assert(sizeof...(Rest) <= 1, "on_error is followed by at most on_completed");
    h.error = std::forward<F>(f);
  } else {
    static_assert(std::is_invocable_v<F&>, "expected on_error(error_ptr) or on_completed()");
    static_assert(sizeof...(Rest) == 0, "on_completed comes last");
    h.completed = std::forward<F>(f);
  }
  assign_handlers(h, std::forward<Rest>(rest)...);
}

// The lifetime for the upstream side of an operator that delivers later on a
// worker. Ending `s` ends it. When it ends without a terminal event (its
// source went away), `s` ends too; after a terminal event, `s` stays live
// until the worker has delivered that event.
struct upstream_link {
  composite_subscription lifetime;
  std::shared_ptr<std::atomic<bool>> terminated = std::make_shared<std::atomic<bool>>(false);

  template <class T>
  explicit upstream_link(const subscriber<T>& s) {
    s.add(lifetime);
    lifetime.add([s, done = terminated] {
      if (!done->load()) s.unsubscribe();
    });
  }

  void mark_terminated() const { terminated->store(true); }
};

}  // namespace detail

// make_subscriber<T>([lifetime,] on_next [, on_error] [, on_completed])
template <class T, class OnNext, class... Rest>
subscriber<T> make_subscriber(composite_subscription lifetime, OnNext&& on_next, Rest&&... rest) {
  static_assert(sizeof...(Rest) <= 2, "too many handlers");
  detail::handlers<T> h;
  detail::assign_handlers(h, std::forward<Rest>(rest)...);
  return subscriber<T>(std::move(lifetime), std::forward<OnNext>(on_next), std::move(h.error),
                       std::move(h.completed));
}

template <class T, class OnNext, class... Rest,
          class = std::enable_if_t<!std::is_same_v<std::decay_t<OnNext>, composite_subscription>>>
subscriber<T> make_subscriber(OnNext&& on_next, Rest&&... rest) {
  return make_subscriber<T>(composite_subscription(), std::forward<OnNext>(on_next),
                            std::forward<Rest>(rest)...);
}

}  // namespace rx

#endif  // RX_SUBSCRIBER_H_
