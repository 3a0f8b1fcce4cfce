/*
 * Keeps ownership in the held_ flag; mutex_ guards it only briefly, and waiters sleep on free_
 * until unlock() clears the flag and wakes them.
 */
#include "timed_lock.h"

namespace qor {

void timed_lock::lock() {
  std::unique_lock<std::mutex> guard(mutex_);
  free_.wait(guard, [this] { return !held_; });
  held_ = true;
}

void timed_lock::unlock() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    held_ = false;
  }
  free_.notify_all();
}

// A zero or negative timeout still tests held_ once, so a free lock is taken.
bool timed_lock::try_lock_for(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> guard(mutex_);
  if (!free_.wait_for(guard, timeout, [this] { return !held_; })) return false;
  held_ = true;
  return true;
}

bool timed_lock::try_lock_until(std::chrono::system_clock::time_point deadline) {
  std::unique_lock<std::mutex> guard(mutex_);
  if (!free_.wait_until(guard, deadline, [this] { return !held_; })) return false;
  held_ = true;
  return true;
}

}  // namespace qor
