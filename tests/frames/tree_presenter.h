/*
 * Plays the restore window's presenter from a flat list of nodes linked by parent ids, so tests
 * need neither a cache nor a database. A test builds the tree with folder() and file(), passing
 * the id returned for a folder as the parent of what lies in it, with -1 for the root. Listings
 * and counts are worked out from that list on each call. Requests to select, refresh or restore
 * are only recorded for the test to check, and a restore with something marked is also reported to
 * the view.
 */
#ifndef TESTS_FRAMES_TREE_PRESENTER_H_
#define TESTS_FRAMES_TREE_PRESENTER_H_

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/frames/restore/presenter.h"
#include "ui/frames/restore/view.h"

namespace frames_testing {

// A cloud tree in memory, listed the way the cache lists it.
class tree_presenter : public restore::Presenter {
 public:
  // An id is unique only together with the folder flag. Tests set the mark here themselves, since
  // the Select methods do not.
  struct node {
    long long id;
    long long parent;
    std::string path;
    bool folder;
    uint64_t size;
    bool marked;
    int type;
  };

  // The parent is not checked, and the path is stored as given, not joined to the parent's.
  long long folder(const std::string& path, long long parent, int type = -1) {
    nodes.push_back({next_folder_++, parent, path, true, 0, false, type});
    return nodes.back().id;
  }
  long long file(const std::string& path, long long parent, uint64_t size = 10) {
    nodes.push_back({next_file_++, parent, path, false, size, false, 0});
    return nodes.back().id;
  }
  // The reference points into the vector, so it must not be kept across a later folder() or
  // file(), which may move the nodes.
  node& find(long long id, bool is_folder) {
    for (node& n : nodes) {
      if (n.id == id && n.folder == is_folder) return n;
    }
    throw std::runtime_error("no such node");
  }

  bool StartRestore() override {
    // Attempts that find nothing marked are counted too.
    ++restores;
    const bool any =
        std::any_of(nodes.begin(), nodes.end(), [](const node& n) { return n.marked; });
    // The view is called before this method returns, so its handler runs inside the caller's
    // request.
    if (any && view != nullptr) view->OnRestoreQueued();
    return any;
  }
  bool IsCacheReady() override { return ready; }
  // The ready flag stays as the test set it.
  void RefreshCache() override { ++refreshes; }
  void GetDirEntries(long long id, std::vector<qor::cloud_fs_entry>& entries) override {
    list(id, entries);
  }
  void GetRootDirEntries(std::vector<qor::cloud_fs_entry>& entries) override { list(-1, entries); }
  // Leaves a text such as "file 3 on" and does not touch the node, so a later listing still shows
  // the old mark.
  void SelectFile(long long id, bool marked) override {
    marks.push_back("file " + std::to_string(id) + (marked ? " on" : " off"));
  }
  void SelectFolder(const std::string& path, bool marked) override {
    marks.push_back("folder " + path + (marked ? " on" : " off"));
  }
  // Counts direct children only, not the whole subtree.
  uint64_t GetEntryCount(long long id) override { return GetFileCount(id) + GetFolderCount(id); }
  uint64_t GetRootEntryCount() override { return GetEntryCount(-1); }
  uint64_t GetFileCount(long long id) override { return count(id, false); }
  uint64_t GetFolderCount(long long id) override { return count(id, true); }
  // An unknown id gives an empty text, unlike find(), which throws.
  std::string GetFolder(long long id) override {
    for (const node& n : nodes) {
      if (n.folder && n.id == id) return n.path;
    }
    return "";
  }
  std::string GetUsername() override { return username; }

  std::vector<node> nodes;
  std::string username = "alice";
  bool ready = true;
  int refreshes = 0;
  int restores = 0;
  // Hears of every restore that queued something.
  restore::View* view = nullptr;
  std::vector<std::string> marks;

 private:
  void list(long long parent, std::vector<qor::cloud_fs_entry>& entries) {
    // Folders come before files, each group sorted by path: file "/a" follows folder "/b". Entries
    // are appended, so the caller's vector is not cleared.
    for (const bool folders : {true, false}) {
      // Sorting pointers leaves the nodes themselves in the order they were added.
      std::vector<const node*> found;
      for (const node& n : nodes) {
        if (n.parent == parent && n.folder == folders) found.push_back(&n);
      }
      std::sort(found.begin(), found.end(),
                [](const node* a, const node* b) { return a->path < b->path; });
      for (const node* n : found) {
        qor::cloud_fs_entry e;
        e.id = static_cast<uint64_t>(n->id);
        e.path = n->path;
        e.is_folder = n->folder;
        e.size = n->size;
        e.marked = n->marked || (n->folder && marked_below(n->id));
        e.type = n->folder ? n->type : 0;
        entries.push_back(e);
      }
    }
  }
  // Whether a file anywhere below the folder is marked, as the cache works it out.
  bool marked_below(long long folder) {
    for (const node& n : nodes) {
      if (n.parent != folder) continue;
      // A subfolder counts only through the files below it; its own mark is not looked at here.
      // The parent links must not form a loop, or this would never end.
      if (n.folder ? marked_below(n.id) : n.marked) return true;
    }
    return false;
  }
  uint64_t count(long long parent, bool folders) {
    uint64_t n = 0;
    for (const node& each : nodes) n += each.parent == parent && each.folder == folders ? 1 : 0;
    return n;
  }
  // Folder and file ids overlap, as rows of two tables do.
  long long next_folder_ = 1;
  long long next_file_ = 1;
};

}  // namespace frames_testing

#endif  // TESTS_FRAMES_TREE_PRESENTER_H_
