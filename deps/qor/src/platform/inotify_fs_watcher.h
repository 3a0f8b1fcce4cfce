#ifndef QOR_INOTIFY_FS_WATCHER_H_
#define QOR_INOTIFY_FS_WATCHER_H_

// The directory watcher on Linux inotify. What this layer provides:
// - a recursive watch of the tree below the given folder: folders that appear later are watched
//   as they appear, and what was created inside a new folder before its watch existed is
//   reported as created; renamed folders keep reporting under their new path; links are never
//   followed below the top folder;
// - created, removed, modified (written, closed after writing, attributes changed) and moved
//   events with absolute paths, in the kernel's order. A move inside the tree is moved-from
//   then moved-to; a move into the tree is moved-to alone, a move out moved-from alone. A
//   folder moved in is reported by its moved-to only: its watches exist before that event is
//   handed over, so an owner that lists the folder then misses nothing inside it;
// - batches: changes are gathered for the latency after the first one, repeats of one path
//   coalesced, and the batch is handed to the poster, so callbacks run on the owner's thread;
// - lost changes are never silent: a kernel queue overflow or a folder left unwatched (the
//   fs.inotify.max_user_watches limit) is logged as a warning and signalled to the owner with
//   on_rescan_needed.
// One reader thread per watcher; Destroy wakes it through an eventfd and joins it.

#include <stdint.h>
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "fs_watcher.h"
#include "path.h"
#include "platform/unique_fd.h"

namespace qor {

// The system calls the reader makes, replaceable so that tests can provoke the kernel's
// failure reports (an overflowing queue, the watch limit).
struct inotify_calls {
  std::function<int(int fd, const char* path, uint32_t mask)> add_watch;
  std::function<ssize_t(int fd, void* buffer, size_t size)> read;

  static inotify_calls system();
};

class inotify_fs_watcher : public fs_watcher {
 public:
  inotify_fs_watcher(qor::path path, fs_watcher::callback callback, fs_watcher_options options,
                     inotify_calls calls = inotify_calls::system());
  ~inotify_fs_watcher() override;
  inotify_fs_watcher(const inotify_fs_watcher&) = delete;
  inotify_fs_watcher& operator=(const inotify_fs_watcher&) = delete;

  void Destroy() override;

 private:
  class reader;
  // What posted batches reach the owner through; outlives the watcher while batches are queued.
  struct delivery {
    std::atomic<bool> alive{true};
    std::shared_ptr<const fs_watcher::callback> callback;
    std::shared_ptr<const std::function<void()>> on_rescan_needed;
  };

  std::string root_;
  std::shared_ptr<delivery> delivery_;
  unique_fd wake_fd_;
  std::unique_ptr<reader> reader_;
  std::thread thread_;
  bool destroyed_ = false;
};

}  // namespace qor

#endif  // QOR_INOTIFY_FS_WATCHER_H_
