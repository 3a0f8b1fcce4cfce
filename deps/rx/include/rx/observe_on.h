/*
 * Turns each source notification into an action queued on one worker, so the emitting thread does
 * not wait for downstream handlers and the terminal event stays behind the values queued before
 * it.
 */
#ifndef RX_OBSERVE_ON_H_
#define RX_OBSERVE_ON_H_

#include <utility>

#include "rx/observable.h"

namespace rx {

template <class T>
observable<T> observable<T>::observe_on(observe_on_one_worker c) const {
  observable<T> source = *this;
  return observable<T>([source, c](subscriber<T> s) {
    composite_subscription delivery;
    s.add(delivery);
    schedulers::worker w = c.create_worker(delivery);
    detail::upstream_link up(s);
    // Values are captured by copy, since the reference may be gone when the action runs.
    source.subscribe(subscriber<T>(
        up.lifetime, [w, s](const T& v) { w.schedule([s, v] { s.on_next(v); }); },
        [w, s, up](error_ptr e) {
          up.mark_terminated();
          w.schedule([s, e] { s.on_error(e); });
        },
        [w, s, up] {
          up.mark_terminated();
          w.schedule([s] { s.on_completed(); });
        }));
  });
}

}  // namespace rx

#endif  // RX_OBSERVE_ON_H_
