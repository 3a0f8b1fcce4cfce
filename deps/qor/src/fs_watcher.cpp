/*
 * Builds the inotify-backed watcher behind the fs_watcher interface once its two required
 * functions are known to be present.
 */
#include "fs_watcher.h"

#include <stdexcept>
#include <utility>

#include "platform/inotify_fs_watcher.h"

namespace qor {

std::unique_ptr<fs_watcher> fs_watcher::create_for(qor::path path, callback callback,
                                                   fs_watcher_options options) {
  // Checked up front because an empty std::function would otherwise throw only when first called,
  // far from the owner's mistake.
  if (!callback) throw std::invalid_argument("fs_watcher needs a callback");
  if (!options.poster) throw std::invalid_argument("fs_watcher needs a poster");
  return std::make_unique<inotify_fs_watcher>(std::move(path), std::move(callback),
                                              std::move(options));
}

}  // namespace qor
