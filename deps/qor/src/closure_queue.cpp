/*
 * Passes closures from posting threads to the thread that calls run_pending, through a
 * mutex-guarded state held by shared pointer. Posters hold it only weakly, so they neither keep it
 * alive nor touch a destroyed one.
 */
#include "closure_queue.h"

#include <utility>

namespace qor {

closure_queue::closure_queue() : state_(std::make_shared<state>()) {}

closure_queue::~closure_queue() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->open = false;
    dropped.swap(state_->closures);
  }
  // `dropped` goes here, outside the lock: a closure's captures may post on destruction.
}

std::function<void(std::function<void()>)> closure_queue::poster() const {
  std::weak_ptr<state> target = state_;
  return [target](std::function<void()> closure) {
    std::shared_ptr<state> s = target.lock();
    if (!s) return;
    {
      std::lock_guard<std::mutex> lock(s->mutex);
      // Catches a poster that locked the state just before the destructor closed it.
      if (!s->open) return;
      s->closures.push_back(std::move(closure));
    }
    s->posted.notify_all();
  };
}

size_t closure_queue::run_pending() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Taking the whole batch lets closures run without the lock, so they can post without
    // deadlock.
    batch.swap(state_->closures);
  }
  for (auto& closure : batch) closure();
  return batch.size();
}

bool closure_queue::wait(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  // The predicate covers closures queued before the wait as well as spurious wakeups.
  return state_->posted.wait_for(lock, timeout, [this] { return !state_->closures.empty(); });
}

}  // namespace qor
