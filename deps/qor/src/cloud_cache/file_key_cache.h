#ifndef QOR_FILE_KEY_CACHE_H_
#define QOR_FILE_KEY_CACHE_H_

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "bytes.h"

namespace qor {

// The in-memory table of per-file encryption keys. The cache database stores only a key's
// index, so keys never reach the database file.
//
// The cache refresh, the backup scan and the download worker use one table from their own
// threads, so every operation takes the table's lock, and lookups hand out copies.
//
// An index is valid for the current login only: the table is emptied at logout, and an index
// left in the database by an earlier login resolves to nothing when it lies beyond the table,
// or to whatever key now holds that position when it does not. Listings never give a file a
// key of its own, so in practice the column stays NULL.
class file_key_cache {
 public:
  file_key_cache() = default;
  file_key_cache(const file_key_cache&) = delete;
  file_key_cache& operator=(const file_key_cache&) = delete;

  // Appends a copy of the key, even when it is known already, and returns its position.
  unsigned int register_key(const qor::bytes& key);
  // A copy of the key at that position; empty when the index is not below the table's length.
  std::optional<qor::bytes> get_key(unsigned int index) const;
  // When the key is known, stores its position in `index` and returns true; otherwise leaves
  // `index` alone.
  bool key_exists(const qor::bytes& key, unsigned int& index) const;
  // The key's position, registering it first when unknown; one step under the lock, so two
  // threads storing the same new key agree on its index.
  unsigned int key_index(const qor::bytes& key);
  // Forgets every key.
  void remove_keys();

 private:
  unsigned int register_locked(const qor::bytes& key, const std::string& base64);

  mutable std::mutex mutex_;
  std::unordered_map<std::string, uint32_t> index_;
  std::vector<qor::bytes> keys_;
};

}  // namespace qor

#endif  // QOR_FILE_KEY_CACHE_H_
