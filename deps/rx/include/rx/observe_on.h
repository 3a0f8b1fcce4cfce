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
    // The upstream side has a lifetime of its own, so that its terminal call
    // does not end the downstream one before the worker has delivered it.
    composite_subscription upstream;
    s.add(upstream);
    source.subscribe(subscriber<T>(
        upstream, [w, s](const T& v) { w.schedule([s, v] { s.on_next(v); }); },
        [w, s](error_ptr e) { w.schedule([s, e] { s.on_error(e); }); },
        [w, s] { w.schedule([s] { s.on_completed(); }); }));
  });
}

}  // namespace rx

#endif  // RX_OBSERVE_ON_H_
