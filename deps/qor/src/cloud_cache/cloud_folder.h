#ifndef QOR_CLOUD_FOLDER_H_
#define QOR_CLOUD_FOLDER_H_

#include <cstdint>
#include <string>

namespace qor {

// One `Dir` row of the cached cloud tree.
struct cloud_folder {
  uint64_t id = 0;
  // 0 for a top-level (device) folder.
  uint64_t parent_id = 0;
  std::string path;
};

}  // namespace qor

#endif  // QOR_CLOUD_FOLDER_H_
