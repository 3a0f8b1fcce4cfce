/*
 * Keeps each key in two forms under one mutex: a copy in a vector, where the position is the index
 * handed out, and its base64 text in a map leading back to that position. The text is computed
 * before the lock is taken, so only the table work is serialised. Positions stay fixed until the
 * table is emptied, because registering only appends.
 */
#include "cloud_cache/file_key_cache.h"

namespace qor {

unsigned int file_key_cache::register_key(const qor::bytes& key) {
  std::string base64 = key.base_64();
  std::lock_guard<std::mutex> hold(mutex_);
  return register_locked(key, base64);
}

std::optional<qor::bytes> file_key_cache::get_key(unsigned int index) const {
  std::lock_guard<std::mutex> hold(mutex_);
  if (index >= keys_.size()) return std::nullopt;
  return keys_[index];
}

bool file_key_cache::key_exists(const qor::bytes& key, unsigned int& index) const {
  std::string base64 = key.base_64();
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = index_.find(base64);
  if (it == index_.end()) return false;
  index = it->second;
  return true;
}

unsigned int file_key_cache::key_index(const qor::bytes& key) {
  std::string base64 = key.base_64();
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = index_.find(base64);
  if (it != index_.end()) return it->second;
  return register_locked(key, base64);
}

void file_key_cache::remove_keys() {
  std::lock_guard<std::mutex> hold(mutex_);
  keys_.clear();
  index_.clear();
}

unsigned int file_key_cache::register_locked(const qor::bytes& key, const std::string& base64) {
  // A view would dangle once the caller's buffer goes; keep an owned copy.
  qor::bytes copy;
  copy.set(key.get(), key.size());
  keys_.push_back(std::move(copy));
  auto position = static_cast<uint32_t>(keys_.size() - 1);
  // A key registered at 0 and again at 3 keeps both copies, but lookups by key then answer 3.
  index_[base64] = position;
  return position;
}

}  // namespace qor
