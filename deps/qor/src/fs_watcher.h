#ifndef QOR_FS_WATCHER_H_
#define QOR_FS_WATCHER_H_

#include <chrono>
#include <functional>
#include <memory>

#include "fs_event.h"
#include "path.h"

namespace qor {

// Runs a closure later on the thread that owns a watcher; the application binds it to its
// main-thread dispatcher. It is called from the watcher's own thread.
using fs_poster = std::function<void(std::function<void()>)>;

struct fs_watcher_options {
  // Required: how batches reach the owner's thread.
  fs_poster poster;
  // How long changes are gathered after the first one before they are handed over as a batch.
  std::chrono::milliseconds latency{4000};
  // Called on the owner's thread, after the batch's events, when changes may have been missed
  // (the kernel queue overflowed, or a folder could not be watched): the owner should rescan
  // the whole watched directory. May be empty.
  std::function<void()> on_rescan_needed;
};

// Reports changes below one directory, file by file, to a callback. Callbacks run only through
// the poster, i.e. on the owner's thread; the owner also calls Destroy there.
class fs_watcher {
 public:
  using callback = std::function<void(const fs_event&)>;

  // Starts watching `path` and everything below it. When it returns, changes are being
  // recorded; nothing that happened before is reported. Throws std::invalid_argument when the
  // callback or the poster is empty.
  static std::unique_ptr<fs_watcher> create_for(qor::path path, callback callback,
                                                fs_watcher_options options);

  virtual ~fs_watcher() = default;

  // Stops watching. No callback runs after it returns, not even for a batch already posted.
  // Call it once, on the owner's thread; the destructor calls it when the owner did not.
  virtual void Destroy() = 0;
};

}  // namespace qor

#endif  // QOR_FS_WATCHER_H_
