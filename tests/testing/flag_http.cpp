/*
 * Keeps one cancel flag per thread behind a mutex and lets fake transfers look up the flag of the
 * thread they run on. A set flag ends them with the error code 42.
 */
#include "testing/flag_http.h"

#include <stdexcept>

#include "http_error.h"

namespace testing_support {

void flag_http::register_flag_for_current_thread(std::atomic<bool>& flag) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Stores only the address, so the flag must outlive its registration; a second one on the same
  // thread replaces the first.
  flags_[std::this_thread::get_id()] = &flag;
}

void flag_http::unregister_flag(std::atomic<bool>& flag) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Searches by flag, not by thread, so any thread may unregister it.
  for (auto it = flags_.begin(); it != flags_.end(); ++it) {
    if (it->second == &flag) {
      flags_.erase(it);
      return;
    }
  }
}

bool flag_http::cancelled_here() {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = flags_.find(std::this_thread::get_id());
  return it != flags_.end() && it->second->load();
}

void flag_http::fail_if_cancelled() {
  if (cancelled_here())
    throw qor::http_error("Operation was aborted by an application callback", 42);
}

void flag_http::block_until_cancelled(std::atomic<bool>* started,
                                      std::chrono::milliseconds patience) {
  if (started) *started = true;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!cancelled_here()) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("never cancelled");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  throw qor::http_error("Operation was aborted by an application callback", 42);
}

}  // namespace testing_support
