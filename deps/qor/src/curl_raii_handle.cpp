/*
 * Returns a borrowed easy handle to its pool when the holder is destroyed, under the pool's mutex;
 * moving nulls the source, so the handle goes back only once.
 */
#include "curl_raii_handle.h"

#include <utility>

namespace qor {

curl_raii_handle::curl_raii_handle(void* handle, std::mutex& pool_mutex, std::deque<void*>& pool)
    : handle_(handle), pool_mutex_(pool_mutex), pool_(pool) {}

curl_raii_handle::curl_raii_handle(curl_raii_handle&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      pool_mutex_(other.pool_mutex_),
      pool_(other.pool_) {}

curl_raii_handle::~curl_raii_handle() {
  if (handle_ == nullptr) return;
  std::lock_guard<std::mutex> lock(pool_mutex_);
  pool_.push_back(handle_);
}

}  // namespace qor
