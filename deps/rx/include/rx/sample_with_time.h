#ifndef RX_SAMPLE_WITH_TIME_H_
#define RX_SAMPLE_WITH_TIME_H_

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "rx/observable.h"

namespace rx {
namespace detail {

// The newest value is kept under a short lock, so the emitting thread never
// waits for the downstream handler, which runs on the sampling worker.
template <class T>
struct sample_state {
  std::mutex mu;
  std::optional<T> latest;

  std::optional<T> take() {
    std::lock_guard<std::mutex> lock(mu);
    std::optional<T> value;
    value.swap(latest);
    return value;
  }
};

template <class T>
void sample_tick(std::shared_ptr<sample_state<T>> state, schedulers::worker w, subscriber<T> s,
                 schedulers::clock::time_point when, schedulers::clock::duration period) {
  if (auto value = state->take()) s.on_next(*value);
  // Ticks keep to the original grid: a slow handler does not shift them.
  auto next = when + period;
  const auto now = w.now();
  if (next < now) next += ((now - next) / period + 1) * period;
  w.schedule(next, [state, w, s, next, period] { sample_tick(state, w, s, next, period); });
}

}  // namespace detail

template <class T>
observable<T> observable<T>::sample_with_time(std::chrono::steady_clock::duration period,
                                              observe_on_one_worker c) const {
  if (period <= std::chrono::steady_clock::duration::zero()) period = std::chrono::milliseconds(1);
  observable<T> source = *this;
  return observable<T>([source, period, c](subscriber<T> s) {
    auto state = std::make_shared<detail::sample_state<T>>();
    composite_subscription ticks;
    s.add(ticks);
    schedulers::worker w = c.create_worker(ticks);
    const auto first = w.now();
    w.schedule(first,
               [state, w, s, first, period] { detail::sample_tick(state, w, s, first, period); });
    detail::upstream_link up(s);
    // Completion passes on the last value still held, then completes.
    source.subscribe(subscriber<T>(
        up.lifetime,
        [state](const T& v) {
          std::lock_guard<std::mutex> lock(state->mu);
          state->latest = v;
        },
        [w, s, up](error_ptr e) {
          up.mark_terminated();
          w.schedule([s, e] { s.on_error(e); });
        },
        [state, w, s, up] {
          up.mark_terminated();
          w.schedule([state, s] {
            if (auto value = state->take()) s.on_next(*value);
            s.on_completed();
          });
        }));
  });
}

}  // namespace rx

#endif  // RX_SAMPLE_WITH_TIME_H_
