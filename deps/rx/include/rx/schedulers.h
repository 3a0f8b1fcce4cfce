// Schedulers hand out workers. new_thread: every worker has a thread of its
// own, which ends with the worker's subscription. event_loop: one thread for
// the whole process shared by all its workers, so everything posted through
// it runs one action at a time, in the order posted.

#ifndef RX_SCHEDULERS_H_
#define RX_SCHEDULERS_H_

#include <functional>
#include <memory>
#include <utility>

#include "rx/subscription.h"
#include "rx/worker.h"

namespace rx {
namespace schedulers {

class scheduler {
 public:
  using factory = std::function<worker(composite_subscription)>;

  explicit scheduler(factory make_worker) : make_worker_(std::move(make_worker)) {}

  // The worker's actions stop with `lifetime`.
  worker create_worker(composite_subscription lifetime = composite_subscription()) const {
    return make_worker_(std::move(lifetime));
  }

 private:
  factory make_worker_;
};

inline scheduler make_new_thread() {
  return scheduler([](composite_subscription lifetime) {
    auto thread = std::make_shared<detail::loop_thread>();
    std::weak_ptr<detail::run_loop> loop = thread->loop();
    lifetime.add([loop] {
      if (auto l = loop.lock()) l->stop();
    });
    return worker(std::move(thread), std::move(lifetime));
  });
}

namespace detail {

// Built on first use. At exit an idle loop is joined; jobs not yet started
// are dropped.
inline const std::shared_ptr<loop_thread>& event_loop_thread() {
  static const std::shared_ptr<loop_thread> thread = std::make_shared<loop_thread>();
  return thread;
}

}  // namespace detail

inline scheduler make_event_loop() {
  return scheduler([](composite_subscription lifetime) {
    return worker(detail::event_loop_thread(), std::move(lifetime));
  });
}

}  // namespace schedulers
}  // namespace rx

#endif  // RX_SCHEDULERS_H_
