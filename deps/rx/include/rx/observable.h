// observable<T>: a stream described by what it does for each subscriber.
// Operators return new observables; their bodies live in one header each,
// included at the end of this one.

#ifndef RX_OBSERVABLE_H_
#define RX_OBSERVABLE_H_

#include <chrono>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "rx/coordination.h"
#include "rx/error.h"
#include "rx/subscriber.h"
#include "rx/subscription.h"

namespace rx {

template <class T>
class connectable_observable;

template <class T = void>
class observable;

template <class T>
class observable {
 public:
  using value_type = T;
  using on_subscribe_fn = std::function<void(subscriber<T>)>;

  explicit observable(on_subscribe_fn on_subscribe)
      : on_subscribe_(std::make_shared<on_subscribe_fn>(std::move(on_subscribe))) {}

  // An exception thrown while subscribing reaches the subscriber as on_error.
  composite_subscription subscribe(subscriber<T> s) const {
    try {
      (*on_subscribe_)(s);
    } catch (...) {
      s.on_error(std::current_exception());
    }
    return s.get_subscription();
  }

  // subscribe([lifetime,] on_next [, on_error] [, on_completed])
  template <class First, class... Rest>
  composite_subscription subscribe(First&& first, Rest&&... rest) const {
    return subscribe(make_subscriber<T>(std::forward<First>(first), std::forward<Rest>(rest)...));
  }

  // Subscribes to this stream on a worker of `c`. The worker's thread is
  // released as soon as that subscribe step returns.
  observable<T> subscribe_on(observe_on_one_worker c) const;

  // Delivers every notification on one worker of `c`, in order.
  observable<T> observe_on(observe_on_one_worker c) const;

  // On a worker of `c` that ticks every `period`, first at subscription: each
  // tick passes on the newest value received since the previous tick, if any.
  observable<T> sample_with_time(std::chrono::steady_clock::duration period,
                                 observe_on_one_worker c) const;

  // Passes on a value once `period` has gone by without a newer one, on a
  // worker of `c`.
  observable<T> debounce(std::chrono::steady_clock::duration period, observe_on_one_worker c) const;

  // Shares one subscription to this stream among all subscribers, made when
  // connect() is called.
  connectable_observable<T> publish() const;

 private:
  std::shared_ptr<const on_subscribe_fn> on_subscribe_;
};

template <>
class observable<void> {
 public:
  // create<T>([](rx::subscriber<T> s) { ... }): the function runs for every
  // subscription, on the subscribing thread.
  template <class T, class F>
  static observable<T> create(F&& on_subscribe) {
    return observable<T>(typename observable<T>::on_subscribe_fn(std::forward<F>(on_subscribe)));
  }
};

}  // namespace rx

#include "rx/debounce.h"
#include "rx/observe_on.h"
#include "rx/publish.h"
#include "rx/sample_with_time.h"
#include "rx/subscribe_on.h"

#endif  // RX_OBSERVABLE_H_
