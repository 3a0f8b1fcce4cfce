#ifndef RX_SUBSCRIBE_ON_H_
#define RX_SUBSCRIBE_ON_H_

#include <utility>

#include "rx/observable.h"

namespace rx {

template <class T>
observable<T> observable<T>::subscribe_on(observe_on_one_worker c) const {
  observable<T> source = *this;
  return observable<T>([source, c](subscriber<T> s) {
    composite_subscription step;
    s.add(step);
    schedulers::worker w = c.create_worker(step);
    w.schedule([source, s, step] {
      source.subscribe(s);
      // A long-running source (a worker loop) has returned by now; a hot one
      // has only registered. Either way this thread has nothing more to do.
      step.unsubscribe();
    });
  });
}

}  // namespace rx

#endif  // RX_SUBSCRIBE_ON_H_
