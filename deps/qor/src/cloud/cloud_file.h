#ifndef QOR_CLOUD_CLOUD_FILE_H_
#define QOR_CLOUD_CLOUD_FILE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "cloud/crypto_attributes.h"
#include "cloud/thumbnail.h"
#include "path.h"

namespace qor {

class fs;
class session;

// One file as the cloud, the cache and the transfer queues see it. Callers fill it.
struct cloud_file {
  // Bit 0 of `flags`: stored in the cloud without encryption.
  static constexpr int32_t kUnencrypted = 1;

  uint64_t id = 0;
  uint64_t size = 0;
  uint64_t modified = 0;
  qor::path local_path;
  // An upload reads local_path without following links below this folder (see
  // qor::fs::open_rb_below); empty: below the file system's root.
  qor::path local_root;
  qor::path cloud_path;
  std::string md5;
  int32_t flags = 0;
  std::unique_ptr<qor::crypto_attributes> attributes;
  std::unique_ptr<qor::thumbnail> thumbnail;
  uint32_t attempts = 0;

  // Set the cloud path from the local path, as the session builds it.
  void make_cloud_path(const qor::session& s, const std::string& device);
  void make_cloud_path(const qor::session& s, const std::string& device, const std::string& label);
  void make_cloud_path(qor::fs&, const qor::session& s, const std::string& device);
  void make_cloud_path(qor::fs&, const qor::session& s, const std::string& device,
                       const std::string& label);
};

}  // namespace qor

#endif  // QOR_CLOUD_CLOUD_FILE_H_
