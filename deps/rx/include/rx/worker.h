// worker: a serial queue of actions run by one thread, in time order and, for
// equal times, in the order they were scheduled. Actions of a worker whose
// subscription has ended are dropped. Operators read time through the worker,
// so a test scheduler's virtual clock drives them like the real one.

#ifndef RX_WORKER_H_
#define RX_WORKER_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "rx/error.h"
#include "rx/subscription.h"

namespace rx {
namespace schedulers {

using clock = std::chrono::steady_clock;

namespace detail {

// Where a worker's actions run, and the clock they are timed by.
class executor {
 public:
  virtual ~executor() = default;
  virtual clock::time_point now() const = 0;
  virtual void post(clock::time_point when, composite_subscription lifetime,
                    std::function<void()> action) = 0;
};

// Actions waiting for their time: in time order and, for equal times, in the
// order they were posted.
struct timed_key {
  clock::time_point when;
  std::uint64_t seq;
  bool operator<(const timed_key& other) const {
    return when != other.when ? when < other.when : seq < other.seq;
  }
};
struct timed_action {
  composite_subscription lifetime;
  std::function<void()> action;
};
using timed_queue = std::map<timed_key, timed_action>;

// The queue and loop that one thread runs. The thread co-owns it, so a
// detached thread only ever touches memory that is still alive.
class run_loop {
 public:
  void post(clock::time_point when, composite_subscription lifetime, std::function<void()> action) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stopped_) return;
      queue_.emplace(timed_key{when, next_seq_++},
                     timed_action{std::move(lifetime), std::move(action)});
    }
    wake_.notify_one();
  }

  // Stops the loop after the running action, dropping what is queued.
  // Returns whether an action was running at that moment.
  bool stop() {
    timed_queue dropped;
    bool busy;
    {
      std::lock_guard<std::mutex> lock(mu_);
      stopped_ = true;
      busy = running_;
      dropped.swap(queue_);
    }
    wake_.notify_all();
    return busy;  // `dropped` is destroyed here, outside the lock.
  }

  void run() {
    std::unique_lock<std::mutex> lock(mu_);
    while (!stopped_) {
      if (queue_.empty()) {
        wake_.wait(lock);
        continue;
      }
      auto first = queue_.begin();
      // A copy: stop() may free the node while this thread waits.
      const clock::time_point due = first->first.when;
      if (due > clock::now()) {
        wake_.wait_until(lock, due);
        continue;
      }
      timed_action next = std::move(first->second);
      queue_.erase(first);
      running_ = true;
      lock.unlock();
      if (next.lifetime.is_subscribed()) {
        try {
          next.action();
        } catch (...) {
          report_unhandled_error(std::current_exception());
        }
      }
      // The action's captures may own this loop's last handle: release them
      // before taking the lock again.
      next = timed_action{};
      lock.lock();
      running_ = false;
    }
    timed_queue dropped;
    dropped.swap(queue_);
    lock.unlock();
  }

 private:
  std::mutex mu_;
  std::condition_variable wake_;
  timed_queue queue_;
  std::uint64_t next_seq_ = 0;
  bool stopped_ = false;
  bool running_ = false;
};

// Owns one thread running a run_loop; workers and their pending actions hold
// it. When the last of them goes, the loop is stopped: an idle thread is
// joined, a busy one (or the calling one) is detached and ends by itself
// after its current action.
class loop_thread : public executor {
 public:
  loop_thread() : loop_(std::make_shared<run_loop>()) {
    thread_ = std::thread([loop = loop_] { loop->run(); });
  }
  loop_thread(const loop_thread&) = delete;
  loop_thread& operator=(const loop_thread&) = delete;

  ~loop_thread() override {
    const bool busy = loop_->stop();
    if (busy || thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }

  const std::shared_ptr<run_loop>& loop() const { return loop_; }

  clock::time_point now() const override { return clock::now(); }
  void post(clock::time_point when, composite_subscription lifetime,
            std::function<void()> action) override {
    loop_->post(when, std::move(lifetime), std::move(action));
  }

 private:
  std::shared_ptr<run_loop> loop_;
  std::thread thread_;
};

}  // namespace detail

class worker {
 public:
  worker(std::shared_ptr<detail::executor> executor, composite_subscription lifetime)
      : executor_(std::move(executor)), lifetime_(std::move(lifetime)) {}

  // The time on this worker's clock.
  clock::time_point now() const { return executor_->now(); }

  void schedule(std::function<void()> action) const { schedule(now(), std::move(action)); }

  void schedule(clock::time_point when, std::function<void()> action) const {
    if (!lifetime_.is_subscribed()) return;
    // A pending action keeps its thread alive, so dropping every handle does
    // not throw away work already scheduled.
    executor_->post(when, lifetime_,
                    [executor = executor_, action = std::move(action)] { action(); });
  }

  bool is_subscribed() const { return lifetime_.is_subscribed(); }
  void unsubscribe() const { lifetime_.unsubscribe(); }
  const composite_subscription& get_subscription() const { return lifetime_; }

 private:
  std::shared_ptr<detail::executor> executor_;
  composite_subscription lifetime_;
};

}  // namespace schedulers
}  // namespace rx

#endif  // RX_WORKER_H_
