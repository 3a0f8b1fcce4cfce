// Coordinations name where an operator delivers: each subscription that uses
// one gets a worker of its scheduler.

#ifndef RX_COORDINATION_H_
#define RX_COORDINATION_H_

#include <utility>

#include "rx/schedulers.h"
#include "rx/subscription.h"
#include "rx/worker.h"

namespace rx {

class observe_on_one_worker {
 public:
  explicit observe_on_one_worker(schedulers::scheduler s) : scheduler_(std::move(s)) {}

  schedulers::worker create_worker(composite_subscription lifetime) const {
    return scheduler_.create_worker(std::move(lifetime));
  }
  const schedulers::scheduler& get_scheduler() const { return scheduler_; }

 private:
  schedulers::scheduler scheduler_;
};

// A new thread for every subscription.
inline observe_on_one_worker observe_on_new_thread() {
  return observe_on_one_worker(schedulers::make_new_thread());
}

// The process's one event-loop thread: work from every subscription runs in
// the order it was posted.
inline observe_on_one_worker observe_on_event_loop() {
  return observe_on_one_worker(schedulers::make_event_loop());
}

}  // namespace rx

#endif  // RX_COORDINATION_H_
