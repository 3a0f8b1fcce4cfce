#include "platform/inotify_fs_watcher.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "log.h"
#include "platform/inotify_watch_tree.h"

namespace qor {

namespace {

using clock = std::chrono::steady_clock;

// IN_ONLYDIR and IN_DONT_FOLLOW are added per folder by the watch tree. IN_EXCL_UNLINK keeps
// files that were deleted while open from reporting further writes under a stale name.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB |
                                IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                IN_EXCL_UNLINK;

// The kernel queues both halves of a rename together; a folder's moved-from that finds no
// moved-to within this time left the tree, and its watches are dropped.
constexpr std::chrono::milliseconds kMovePairWait{50};

// Reads per wake-up before the wake-up descriptor and the batch deadline are looked at again.
constexpr int kReadsPerRound = 16;

std::string errno_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

std::string join(const std::string& dir, const char* name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string without_trailing_separators(std::string text) {
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

struct pending_event {
  std::string path;
  int type;
};

// The changes gathered for one hand-over, in the kernel's order. A repeat of the last event
// already held for the same path is dropped: writes of a large file come as floods of
// IN_MODIFY, and "modified" adds nothing to a path just reported "created".
class event_batch {
 public:
  bool empty() const { return events_.empty() && !rescan_needed_; }
  clock::time_point opened() const { return opened_; }
  bool rescan_needed() const { return rescan_needed_; }

  void add(std::string path, int type) {
    auto last = last_of_path_.find(path);
    if (last != last_of_path_.end() && is_repeat(events_[last->second].type, type)) return;
    open();
    last_of_path_[path] = events_.size();
    events_.push_back({std::move(path), type});
  }

  void need_rescan() {
    open();
    rescan_needed_ = true;
  }

  std::vector<pending_event> take() {
    std::vector<pending_event> events;
    events.swap(events_);
    last_of_path_.clear();
    rescan_needed_ = false;
    return events;
  }

 private:
  static bool is_repeat(int previous, int type) {
    if (type == fs_moved_to || type == fs_moved_from) return false;
    return previous == type || (type == fs_modified && previous == fs_created);
  }

  void open() {
    if (empty()) opened_ = clock::now();
  }

  std::vector<pending_event> events_;
  std::unordered_map<std::string, size_t> last_of_path_;
  bool rescan_needed_ = false;
  clock::time_point opened_;
};

}  // namespace

inotify_calls inotify_calls::system() {
  return {
      [](int fd, const char* path, uint32_t mask) { return ::inotify_add_watch(fd, path, mask); },
      [](int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); }};
}

// Everything that runs on the watcher's thread. Nothing here is shared with the owner's thread
// except the delivery record, which only the owner's thread reads.
class inotify_fs_watcher::reader {
 public:
  reader(std::string root, fs_poster poster, std::chrono::milliseconds latency,
         std::shared_ptr<delivery> target, inotify_calls calls)
      : root_(std::move(root)),
        poster_(std::move(poster)),
        latency_(latency),
        delivery_(std::move(target)),
        calls_(std::move(calls)) {}

  // Sets up the watches, on the constructing thread so that changes are recorded from the
  // moment create_for returns. False when inotify cannot be used at all.
  bool open() {
    inotify_fd_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify_fd_.valid()) {
      QOR_LOG_ERROR("Cannot watch {}: inotify is unavailable: {}", root_, errno_text(errno));
      return false;
    }
    tree_ = std::make_unique<inotify_watch_tree>(inotify_fd_.get(), kWatchMask, calls_.add_watch);
    note(tree_->add_tree(root_, true, true, {}));
    if (!tree_->is_watched(root_)) QOR_LOG_WARN("Cannot watch {}: no such folder", root_);
    return true;
  }

  void run(int wake_fd) {
    pollfd fds[2] = {{inotify_fd_.get(), POLLIN, 0}, {wake_fd, POLLIN, 0}};
    for (;;) {
      int ready = ::poll(fds, 2, next_timeout_ms());
      if (ready < 0 && errno != EINTR) {
        QOR_LOG_ERROR("Watching {} failed: {}", root_, errno_text(errno));
        return fail();
      }
      if (ready > 0 && (fds[1].revents & POLLIN)) return;
      if (ready > 0 && (fds[0].revents & POLLIN) && !read_events()) return fail();
      clock::time_point now = clock::now();
      expire_moves(now);
      if (!batch_.empty() && now >= batch_.opened() + latency_) flush();
    }
  }

  // Hands over a rescan request at once, for a watcher that cannot watch.
  void fail() {
    batch_.need_rescan();
    flush();
  }

 private:
  struct pending_move {
    uint32_t cookie;
    std::string from;
    clock::time_point at;
  };

  int next_timeout_ms() const {
    if (batch_.empty() && moves_.empty()) return -1;
    clock::time_point due = clock::time_point::max();
    if (!batch_.empty()) due = batch_.opened() + latency_;
    for (const auto& move : moves_) due = std::min(due, move.at + kMovePairWait);
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - clock::now()).count();
    return wait < 0 ? 0 : static_cast<int>(wait);
  }

  bool read_events() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (int round = 0; round < kReadsPerRound; ++round) {
      ssize_t size = calls_.read(inotify_fd_.get(), buffer, sizeof buffer);
      if (size < 0 && errno == EINTR) continue;
      if (size < 0 && errno == EAGAIN) return true;
      if (size <= 0) {
        QOR_LOG_ERROR("Reading the changes below {} failed: {}", root_, errno_text(errno));
        return false;
      }
      for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= size;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        handle(*event);
        at += sizeof(inotify_event) + event->len;
      }
    }
    return true;
  }

  void handle(const inotify_event& event) {
    if (event.mask & IN_Q_OVERFLOW) return overflowed();
    const std::string* dir = tree_->path_of(event.wd);
    if (dir == nullptr) return;
    if (event.mask & IN_IGNORED) return tree_->forget(event.wd);
    if (event.len == 0 || event.name[0] == '\0') return on_folder_itself(event, *dir);
    std::string path = join(*dir, event.name);
    bool is_dir = (event.mask & IN_ISDIR) != 0;
    if (event.mask & IN_CREATE) {
      batch_.add(path, fs_created);
      // Whatever was made inside before the new watch existed would go unreported.
      if (is_dir) {
        note(tree_->add_tree(path, false, false, [this](const std::string& item, bool) {
          batch_.add(item, fs_created);
        }));
      }
    } else if (event.mask & IN_DELETE) {
      batch_.add(std::move(path), fs_removed);
    } else if (event.mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB)) {
      batch_.add(std::move(path), fs_modified);
    } else if (event.mask & IN_MOVED_FROM) {
      batch_.add(path, fs_moved_from);
      if (is_dir) moves_.push_back({event.cookie, std::move(path), clock::now()});
    } else if (event.mask & IN_MOVED_TO) {
      batch_.add(path, fs_moved_to);
      if (is_dir) moved_in(event.cookie, path);
    }
  }

  void moved_in(uint32_t cookie, const std::string& to) {
    for (auto it = moves_.begin(); it != moves_.end(); ++it) {
      if (it->cookie != cookie) continue;
      std::string from = std::move(it->from);
      moves_.erase(it);
      if (tree_->is_watched(from)) return tree_->rename(from, to);
      break;
    }
    note(tree_->add_tree(to, false, false, {}));
  }

  void left_tree(std::string dir) {
    for (auto it = moves_.begin(); it != moves_.end(); ++it) {
      if (it->from != dir) continue;
      moves_.erase(it);
      return tree_->remove_tree(dir);
    }
  }

  void expire_moves(clock::time_point now) {
    for (auto it = moves_.begin(); it != moves_.end();) {
      if (now < it->at + kMovePairWait) {
        ++it;
        continue;
      }
      tree_->remove_tree(it->from);
      it = moves_.erase(it);
    }
  }

  // Only the top folder's own events matter; a sub-folder's are reported by its parent, with
  // one exception: the kernel sends a folder's move-self after both halves of its rename, so
  // a move-self while the moved-to is still missing means the folder left the tree.
  void on_folder_itself(const inotify_event& event, const std::string& dir) {
    if (dir != root_) {
      if (event.mask & IN_MOVE_SELF) left_tree(dir);
      return;
    }
    if (event.mask & IN_DELETE_SELF) {
      batch_.add(root_, fs_removed);
    } else if (event.mask & IN_MOVE_SELF) {
      // Paths below the old name would be wrong from now on.
      QOR_LOG_WARN("Watched folder {} was moved away; it is no longer watched", root_);
      batch_.add(root_, fs_moved_from);
      moves_.clear();
      tree_->remove_tree(root_);
    } else if (event.mask & IN_UNMOUNT) {
      QOR_LOG_WARN("Watched folder {} was unmounted", root_);
    }
  }

  void overflowed() {
    QOR_LOG_WARN("Changes below {} were lost: the inotify queue overflowed", root_);
    batch_.need_rescan();
    // Folders made or renamed meanwhile may have gone unseen.
    expire_moves(clock::time_point::max());
    note(tree_->add_tree(root_, true, true, {}));
  }

  void note(const inotify_watch_tree::add_result& result) {
    if (result.limit_reached) batch_.need_rescan();
  }

  void flush() {
    bool rescan = batch_.rescan_needed();
    auto events = std::make_shared<const std::vector<pending_event>>(batch_.take());
    if (rescan) QOR_LOG_WARN("Changes below {} may have been missed; a rescan is needed", root_);
    std::shared_ptr<delivery> target = delivery_;
    try {
      poster_([target, events, rescan] { deliver(*target, *events, rescan); });
    } catch (const std::exception& e) {
      QOR_LOG_ERROR("Cannot hand over the changes below {}: {}", root_, e.what());
    }
  }

  // On the owner's thread.
  static void deliver(const delivery& target, const std::vector<pending_event>& events,
                      bool rescan) {
    if (!target.alive) return;
    // A callback may Destroy the watcher; this copy keeps the function alive meanwhile.
    std::shared_ptr<const fs_watcher::callback> callback = target.callback;
    for (const pending_event& event : events) {
      if (!target.alive) return;
      qor::path changed(event.path);
      (*callback)(fs_event(changed, event.type));
    }
    std::shared_ptr<const std::function<void()>> on_rescan = target.on_rescan_needed;
    if (rescan && target.alive && on_rescan) (*on_rescan)();
  }

  std::string root_;
  fs_poster poster_;
  std::chrono::milliseconds latency_;
  std::shared_ptr<delivery> delivery_;
  inotify_calls calls_;
  unique_fd inotify_fd_;
  std::unique_ptr<inotify_watch_tree> tree_;
  event_batch batch_;
  std::vector<pending_move> moves_;
};

inotify_fs_watcher::inotify_fs_watcher(qor::path path, fs_watcher::callback callback,
                                       fs_watcher_options options, inotify_calls calls)
    : root_(without_trailing_separators(path.str())), delivery_(std::make_shared<delivery>()) {
  delivery_->callback = std::make_shared<const fs_watcher::callback>(std::move(callback));
  if (options.on_rescan_needed) {
    delivery_->on_rescan_needed =
        std::make_shared<const std::function<void()>>(std::move(options.on_rescan_needed));
  }
  reader_ = std::make_unique<reader>(root_, std::move(options.poster), options.latency, delivery_,
                                     std::move(calls));
  wake_fd_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake_fd_.valid()) {
    QOR_LOG_ERROR("Cannot watch {}: no eventfd: {}", root_, errno_text(errno));
    reader_->fail();
    return;
  }
  if (!reader_->open()) {
    reader_->fail();
    return;
  }
  thread_ = std::thread([r = reader_.get(), fd = wake_fd_.get()] { r->run(fd); });
}

inotify_fs_watcher::~inotify_fs_watcher() { Destroy(); }

void inotify_fs_watcher::Destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  delivery_->alive = false;
  delivery_->callback.reset();
  delivery_->on_rescan_needed.reset();
  if (thread_.joinable()) {
    uint64_t one = 1;
    while (::write(wake_fd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  reader_.reset();
  wake_fd_.reset();
}

}  // namespace qor
