#ifndef QOR_FS_EVENT_H_
#define QOR_FS_EVENT_H_

#include "path.h"

namespace qor {

// Event types a directory watcher reports.
constexpr int fs_created = 0;
constexpr int fs_removed = 1;
constexpr int fs_modified = 2;
constexpr int fs_moved_to = 3;
constexpr int fs_moved_from = 4;

// One change below a watched directory. `path` refers to an object that lives only while the
// callback runs: a receiver that keeps the path copies it.
struct fs_event {
  fs_event(const qor::path& changed, int event_type) : path(changed), type(event_type) {}

  const qor::path& path;  // absolute path of the changed item
  int type;               // one of fs_created ... fs_moved_from
};

}  // namespace qor

#endif  // QOR_FS_EVENT_H_
