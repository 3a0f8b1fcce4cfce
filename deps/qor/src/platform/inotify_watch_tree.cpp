/*
 * Keeps two maps in step, descriptor to path and path to descriptor, so that an inotify event can
 * be traced to its folder and a whole subtree can be found by name. add_tree walks folders with an
 * explicit stack and goes through watch, which either records a new descriptor or re-prefixes a
 * folder it already knows. Events are then resolved with path_of, while rename, remove_tree and
 * forget adjust the maps as folders move or vanish. There is no locking, so calls on one object
 * must not overlap.
 */
#include "platform/inotify_watch_tree.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <utility>
#include <vector>

#include "log.h"

namespace qor {

namespace {

std::string join(const std::string& dir, const char* name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string errno_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

class dir_reader {
 public:
  dir_reader(const std::string& dir, bool follow) {
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
    int fd = ::open(dir.c_str(), flags);
    if (fd < 0) return;
    // From here the DIR owns the descriptor and closedir closes it; only when fdopendir fails must
    // it be closed by hand. A folder that cannot be opened leaves dir_ null and reads as empty.
    dir_ = ::fdopendir(fd);
    if (dir_ == nullptr) ::close(fd);
  }
  ~dir_reader() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  dir_reader(const dir_reader&) = delete;
  dir_reader& operator=(const dir_reader&) = delete;

  // The next entry other than "." and "..", or null at the end.
  const dirent* next() {
    if (dir_ == nullptr) return nullptr;
    while (const dirent* entry = ::readdir(dir_)) {
      if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) return entry;
    }
    return nullptr;
  }

  bool is_dir(const dirent& entry) const {
    // Some file systems do not fill in d_type, so DT_UNKNOWN needs a stat. It does not follow
    // links, so a link to a folder counts as a plain item and is not descended into.
    if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
    struct stat st;
    return ::fstatat(::dirfd(dir_), entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(st.st_mode);
  }

 private:
  DIR* dir_ = nullptr;
};

}  // namespace

inotify_watch_tree::inotify_watch_tree(int fd, uint32_t mask, add_watch_fn add_watch)
    : fd_(fd), mask_(mask), add_watch_(std::move(add_watch)) {}

inotify_watch_tree::add_result inotify_watch_tree::add_tree(const std::string& dir, bool follow_top,
                                                            bool descend_known,
                                                            const found_fn& found) {
  add_result result;
  std::vector<std::pair<std::string, bool>> pending{{dir, follow_top}};
  while (!pending.empty()) {
    auto [folder, follow] = std::move(pending.back());
    pending.pop_back();
    bool known = false;
    // The watch is placed before the folder is listed: an item made in between shows up in the
    // listing, as an event, or as both, but is not missed.
    if (watch(folder, follow, &known) < 0) {
      // Saved at once, because logging may change errno.
      int error = errno;
      // Gone already, or not a folder (a link is refused, never followed): nothing to watch.
      if (error == ENOENT || error == ENOTDIR) continue;
      ++result.unwatched;
      if (error == ENOSPC) {
        if (!result.limit_reached) {
          QOR_LOG_WARN(
              "Cannot watch {}: the inotify watch limit (fs.inotify.max_user_watches) "
              "is reached",
              folder);
        }
        result.limit_reached = true;
      } else {
        QOR_LOG_WARN("Cannot watch {}: {}", folder, errno_text(error));
      }
      continue;
    }
    // A folder already watched under this path is skipped here unless the caller wants its
    // contents checked again for sub-folders that were missed.
    if (known && !descend_known) continue;
    dir_reader reader(folder, follow);
    while (const dirent* entry = reader.next()) {
      std::string child = join(folder, entry->d_name);
      bool is_dir = reader.is_dir(*entry);
      if (found) found(child, is_dir);
      if (is_dir) pending.emplace_back(std::move(child), false);
    }
  }
  return result;
}

int inotify_watch_tree::watch(const std::string& dir, bool follow, bool* known) {
  uint32_t mask = mask_ | IN_ONLYDIR | (follow ? 0 : IN_DONT_FOLLOW);
  int wd = add_watch_(fd_, dir.c_str(), mask);
  if (wd < 0) return wd;
  // inotify hands back the existing descriptor when the same folder is added again, so a hit here
  // means the folder itself is known, whatever its path.
  auto it = by_wd_.find(wd);
  *known = it != by_wd_.end() && it->second == dir;
  if (it != by_wd_.end() && it->second != dir) {
    // The same folder under a new name: it was renamed while its events were lost.
    rename(std::string(it->second), dir);
  } else if (!*known) {
    insert(wd, dir);
  }
  return wd;
}

void inotify_watch_tree::insert(int wd, const std::string& dir) {
  by_wd_[wd] = dir;
  by_path_[dir] = wd;
}

// The pointer leads into by_wd_: it dangles once the entry is erased, and a rename changes the
// text behind it.
const std::string* inotify_watch_tree::path_of(int wd) const {
  auto it = by_wd_.find(wd);
  return it == by_wd_.end() ? nullptr : &it->second;
}

bool inotify_watch_tree::is_watched(const std::string& dir) const {
  return by_path_.count(dir) != 0;
}

template <typename Fn>
void inotify_watch_tree::for_subtree(const std::string& dir, Fn fn) {
  // Entries are copied first, so fn may erase from either map without upsetting the iteration.
  std::vector<std::pair<std::string, int>> entries;
  auto self = by_path_.find(dir);
  if (self != by_path_.end()) entries.emplace_back(*self);
  std::string prefix = dir.empty() || dir.back() != '/' ? dir + "/" : dir;
  std::string end = prefix;
  // '0' follows '/' in ASCII, so for "/a" the range runs from "/a/" up to "/a0". It takes in
  // "/a/x" but not "/a-b" or "/ab", which merely begin alike.
  end.back() = static_cast<char>('/' + 1);
  for (auto it = by_path_.lower_bound(prefix); it != by_path_.end() && it->first < end; ++it) {
    entries.emplace_back(*it);
  }
  for (auto& [path, wd] : entries) fn(path, wd);
}

void inotify_watch_tree::rename(const std::string& from, const std::string& to) {
  if (from == to) return;
  std::vector<std::pair<std::string, int>> moved;
  // Only the leading part is swapped: from "/r/a" to "/r/b", "/r/a/x" becomes "/r/b" plus "/x".
  // by_wd_ needs no erase, as insert overwrites the path under the same descriptor.
  for_subtree(from, [&](const std::string& path, int wd) {
    by_path_.erase(path);
    moved.emplace_back(to + path.substr(from.size()), wd);
  });
  for (auto& [path, wd] : moved) insert(wd, path);
}

void inotify_watch_tree::remove_tree(const std::string& dir) {
  for_subtree(dir, [&](const std::string& path, int wd) {
    ::inotify_rm_watch(fd_, wd);
    by_path_.erase(path);
    by_wd_.erase(wd);
  });
}

void inotify_watch_tree::forget(int wd) {
  auto it = by_wd_.find(wd);
  if (it == by_wd_.end()) return;
  auto path = by_path_.find(it->second);
  // Another folder may have taken the path over by a rename; its entry stays.
  if (path != by_path_.end() && path->second == wd) by_path_.erase(path);
  by_wd_.erase(it);
}

}  // namespace qor
