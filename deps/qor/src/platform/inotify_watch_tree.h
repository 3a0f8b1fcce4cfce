#ifndef QOR_INOTIFY_WATCH_TREE_H_
#define QOR_INOTIFY_WATCH_TREE_H_

#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <unordered_map>

namespace qor {

// The inotify watches of one folder tree: which watch descriptor stands for which folder path.
// inotify watches single folders, so every folder of the tree gets its own watch; a folder
// renamed inside the tree keeps its descriptor, and this map re-prefixes it and its descendants.
// Symbolic links are never followed below the top folder.
class inotify_watch_tree {
 public:
  using add_watch_fn = std::function<int(int fd, const char* path, uint32_t mask)>;
  // Told about each item found below a folder while it is added: its path and whether it is a
  // folder. A folder is told before its contents.
  using found_fn = std::function<void(const std::string& path, bool is_dir)>;

  struct add_result {
    bool limit_reached = false;  // some folder stayed unwatched for lack of watches
    size_t unwatched = 0;        // folders that could not be watched, for any reason
  };

  inotify_watch_tree(int fd, uint32_t mask, add_watch_fn add_watch);
  inotify_watch_tree(const inotify_watch_tree&) = delete;
  inotify_watch_tree& operator=(const inotify_watch_tree&) = delete;

  // Watches `dir` and every folder below it. `follow_top` lets `dir` itself be a link to a
  // folder. Folders already watched under the same path are descended into only when
  // `descend_known`; `found` (may be empty) hears of every item listed below `dir`.
  add_result add_tree(const std::string& dir, bool follow_top, bool descend_known,
                      const found_fn& found);
  // The folder watched by `wd`, or null.
  const std::string* path_of(int wd) const;
  bool is_watched(const std::string& dir) const;
  // A watched folder was renamed inside the tree: it and its descendants now live below `to`.
  void rename(const std::string& from, const std::string& to);
  // Stops watching `dir` and everything below it (the folder left the tree).
  void remove_tree(const std::string& dir);
  // The kernel dropped `wd` (its folder is gone).
  void forget(int wd);
  size_t size() const { return by_wd_.size(); }

 private:
  // Returns the descriptor, or -1 with errno set.
  int watch(const std::string& dir, bool follow, bool* known);
  void insert(int wd, const std::string& dir);
  template <typename Fn>
  void for_subtree(const std::string& dir, Fn fn);

  int fd_;
  uint32_t mask_;
  add_watch_fn add_watch_;
  std::unordered_map<int, std::string> by_wd_;
  std::map<std::string, int> by_path_;  // ordered, so a subtree is one key range
};

}  // namespace qor

#endif  // QOR_INOTIFY_WATCH_TREE_H_
