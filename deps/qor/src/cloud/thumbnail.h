#ifndef QOR_CLOUD_THUMBNAIL_H_
#define QOR_CLOUD_THUMBNAIL_H_

#include <cstdint>
#include <memory>

#include "cloud/crypto_attributes.h"
#include "path.h"

namespace qor {

// The preview image the service keeps for a file.
struct thumbnail {
  qor::path cloud_path;
  uint64_t size = 0;
  std::unique_ptr<qor::crypto_attributes> attributes;
};

}  // namespace qor

#endif  // QOR_CLOUD_THUMBNAIL_H_
