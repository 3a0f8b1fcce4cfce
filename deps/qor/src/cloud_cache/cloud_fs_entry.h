#ifndef QOR_CLOUD_FS_ENTRY_H_
#define QOR_CLOUD_FS_ENTRY_H_

#include <cstdint>
#include <string>

namespace qor {

// One row of a restore listing: a folder or a file of the cached cloud tree.
struct cloud_fs_entry {
  // The `Dir` id of a folder, the `DirEntry` id of a file.
  uint64_t id = 0;
  std::string path;
  bool is_folder = false;
  // A file's size in bytes; 0 for a folder.
  uint64_t size = 0;
  // A file: its restore mark. A folder: whether any file at any depth below it is marked.
  bool marked = false;
  // A folder's `Dir` type (the device type at the top level, -1 below); 0 for a file.
  int32_t type = 0;
};

}  // namespace qor

#endif  // QOR_CLOUD_FS_ENTRY_H_
