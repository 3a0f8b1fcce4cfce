/*
 * Passes on the newest value once the source has been quiet for a period. The source's handlers
 * store the value and its deadline in a shared state; debounce_fire, run by the worker, delivers
 * that value or schedules itself again. The state's mutex covers these steps but is released
 * before downstream handlers run.
 */
#ifndef RX_DEBOUNCE_H_
#define RX_DEBOUNCE_H_

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "rx/observable.h"

namespace rx {
namespace detail {

// At most one timer is pending; a newer value only moves its deadline, so a
// burst of values costs no queue growth and the emitter never blocks.
template <class T>
struct debounce_state {
  std::mutex mu;
  std::optional<T> pending;
  schedulers::clock::time_point deadline;
  bool armed = false;
};

template <class T>
void debounce_fire(std::shared_ptr<debounce_state<T>> state, schedulers::worker w,
                   subscriber<T> s) {
  std::optional<T> value;
  {
    std::lock_guard<std::mutex> lock(state->mu);
    // Completion or an error has already emptied the slot.
    if (!state->pending) {
      state->armed = false;
      return;
    }
    // A newer value moved the deadline, so wait again with armed still set. With a 100 ms period
    // and values at 0 and 60 ms, the timer runs at 100, sees 160 and delivers then.
    if (w.now() < state->deadline) {
      w.schedule(state->deadline, [state, w, s] { debounce_fire(state, w, s); });
      return;
    }
    value.swap(state->pending);
    // Cleared under the same lock that takes the value, so the next value finds no timer and
    // schedules one.
    state->armed = false;
  }
  s.on_next(*value);
}

}  // namespace detail

template <class T>
observable<T> observable<T>::debounce(std::chrono::steady_clock::duration period,
                                      observe_on_one_worker c) const {
  observable<T> source = *this;
  return observable<T>([source, period, c](subscriber<T> s) {
    auto state = std::make_shared<detail::debounce_state<T>>();
    composite_subscription timer;
    s.add(timer);
    schedulers::worker w = c.create_worker(timer);
    detail::upstream_link up(s);
    source.subscribe(subscriber<T>(
        up.lifetime,
        [state, w, s, period](const T& v) {
          std::lock_guard<std::mutex> lock(state->mu);
          state->pending = v;
          state->deadline = w.now() + period;
          if (state->armed) return;
          state->armed = true;
          w.schedule(state->deadline, [state, w, s] { detail::debounce_fire(state, w, s); });
        },
        [state, w, s, up](error_ptr e) {
          up.mark_terminated();
          w.schedule([state, s, e] {
            {
              std::lock_guard<std::mutex> lock(state->mu);
              // An error discards the waiting value; a timer still queued then finds nothing to
              // deliver.
              state->pending.reset();
            }
            s.on_error(e);
          });
        },
        // Completion passes on a value still waiting for its quiet period.
        [state, w, s, up] {
          up.mark_terminated();
          w.schedule([state, s] {
            std::optional<T> value;
            {
              std::lock_guard<std::mutex> lock(state->mu);
              value.swap(state->pending);
            }
            if (value) s.on_next(*value);
            s.on_completed();
          });
        }));
  });
}

}  // namespace rx

#endif  // RX_DEBOUNCE_H_
