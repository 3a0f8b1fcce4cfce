/*
 * Keeps one atomic flag per attached thread and shares its address with the HTTP client, which
 * ties the two registries together. Attaching creates and registers a flag, cancelling sets it,
 * and detaching unregisters and erases it. One mutex guards the map and the generation, so a
 * cancel falls wholly before or wholly after an attach.
 */
#include "http_cancel_flag.h"

#include "http.h"
#include "log.h"
#include "thread_id.h"

namespace qor {

http_cancel_flag::http_cancel_flag(http& client, bool attach) : client_(client) {
  if (attach) attach_for_thread();
}

http_cancel_flag::~http_cancel_flag() { detach_all(); }

void http_cancel_flag::attach_for_thread() {
  std::lock_guard<std::mutex> lock(mutex_);
  attach_locked(false);
}

void http_cancel_flag::attach_for_thread(std::uint64_t queued_generation) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A job queued at generation 3 and attached after one cancel compares 3 with 4 and starts
  // cancelled; without that cancel it starts cleared.
  attach_locked(queued_generation != generation_);
}

void http_cancel_flag::attach_locked(bool cancelled) {
  // Map nodes do not move when other threads attach or detach, so the registered address stays
  // valid until this entry is erased. Attaching again reuses the same flag.
  std::atomic<bool>& flag = flags_[std::this_thread::get_id()];
  flag.store(cancelled);
  client_.register_flag_for_current_thread(flag);
}

void http_cancel_flag::detach_for_thread() {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = flags_.find(std::this_thread::get_id());
  if (it == flags_.end()) return;
  // Unregister before erasing, or the client would hold the address of a destroyed flag.
  client_.unregister_flag(it->second);
  flags_.erase(it);
}

void http_cancel_flag::cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++generation_;
  QOR_LOG_DEBUG("Canceling {} requests on different threads", flags_.size());
  for (auto& [id, flag] : flags_) {
    QOR_LOG_DEBUG("Canceling for thread {}", get_thread_id(id));
    flag.store(true);
  }
}

void http_cancel_flag::cancel_thread(std::thread::id id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = flags_.find(id);
  if (it != flags_.end()) it->second.store(true);
}

void http_cancel_flag::detach_all() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& entry : flags_) client_.unregister_flag(entry.second);
  flags_.clear();
}

std::uint64_t http_cancel_flag::generation() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return generation_;
}

http_cancel_attachment::http_cancel_attachment(http_cancel_flag& flags,
                                               std::uint64_t queued_generation)
    : flags_(flags) {
  flags_.attach_for_thread(queued_generation);
}

http_cancel_attachment::~http_cancel_attachment() { flags_.detach_for_thread(); }

}  // namespace qor
