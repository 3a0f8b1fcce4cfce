/*
 * Answers the restore window's questions from a small database that a test fills first. A test
 * builds the tree with file() and folder(), may preselect files with mark(), and hands the object
 * to the view, whose calls then go through the same mapper_. A mark sent by the view is therefore
 * visible in the next listing or count. No download takes place: StartRestore just reports whether
 * anything is selected.
 */
#ifndef TESTS_FRAMES_CACHE_PRESENTER_H_
#define TESTS_FRAMES_CACHE_PRESENTER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cloud/cloud_file.h"
#include "cloud_cache/cache_schema.h"
#include "cloud_cache/entry_mapper.h"
#include "sqlitedb.h"
#include "ui/frames/restore/presenter.h"

namespace frames_testing {

// A cloud tree in an in-memory cache, read through the cache's own mapper as the program's
// restore presenter reads it: listing order, counts and folder marks are the cache's. Marks the
// view sends are recorded, and written at once.
class cache_presenter : public restore::Presenter {
 public:
  // init_userdb runs in the body, when the three members exist, and before a test can reach
  // mapper_.
  cache_presenter() : mapper_(db_, keys_) { keys_.init_userdb(db_); }

  // Time and digest are fixed, so two files differ by path and, if given, size. The returned id is
  // what GetDirEntries and SelectFile work with.
  long long file(const std::string& cloud_path, uint64_t size = 10) {
    qor::cloud_file file;
    file.cloud_path = cloud_path;
    file.size = size;
    file.modified = 1600000000;
    file.md5 = "md5";
    return static_cast<long long>(mapper_.insert_file(file));
  }
  // Finds or inserts, so asking twice for the same path does not insert it a second time.
  long long folder(const std::string& path) {
    std::unique_ptr<qor::cloud_folder> found = mapper_.get_folder(path);
    return found ? static_cast<long long>(found->id)
                 : static_cast<long long>(mapper_.insert_folder(path, -1));
  }
  // Goes straight to the mapper and leaves `marks` alone, so a test's own preparation is not
  // mistaken for something the view sent.
  void mark(long long file_id) { mapper_.select_file(static_cast<uint64_t>(file_id), true); }

  bool StartRestore() override { return mapper_.get_selected_file_count() > 0; }
  bool IsCacheReady() override { return true; }
  void RefreshCache() override {}
  void GetDirEntries(long long id, std::vector<qor::cloud_fs_entry>& entries) override {
    mapper_.list(static_cast<uint64_t>(id), entries);
  }
  void GetRootDirEntries(std::vector<qor::cloud_fs_entry>& entries) override {
    mapper_.list(entries);
  }
  void SelectFile(long long id, bool marked) override {
    // Logged before writing, in call order, as "file 7 on" or "folder /a off".
    marks.push_back("file " + std::to_string(id) + (marked ? " on" : " off"));
    mapper_.select_file(static_cast<uint64_t>(id), marked);
  }
  void SelectFolder(const std::string& path, bool marked) override {
    marks.push_back("folder " + path + (marked ? " on" : " off"));
    mapper_.select_folder(path, marked);
  }
  uint64_t GetEntryCount(long long id) override {
    return mapper_.get_entry_count(static_cast<uint64_t>(id));
  }
  uint64_t GetRootEntryCount() override { return mapper_.get_entry_count(); }
  uint64_t GetFileCount(long long id) override {
    // An id of -1 asks for the count over the whole cache. It has to be caught before the cast,
    // which would turn it into 18446744073709551615.
    return id == -1 ? mapper_.get_file_count() : mapper_.get_file_count(static_cast<uint64_t>(id));
  }
  uint64_t GetFolderCount(long long id) override {
    return id == -1 ? mapper_.get_folder_count()
                    : mapper_.get_folder_count(static_cast<uint64_t>(id));
  }
  std::string GetFolder(long long id) override {
    std::unique_ptr<qor::cloud_folder> found = mapper_.get_folder(static_cast<uint64_t>(id));
    // An unknown id gives an empty path instead of a null dereference.
    return found ? found->path : std::string();
  }
  std::string GetUsername() override { return "alice"; }

  std::vector<std::string> marks;

 private:
  // The order matters: mapper_ is constructed from db_ and keys_, so they must be declared before
  // it, and they then outlive it.
  qor::sqlitedb db_;
  qor::cache keys_;
  qor::entry_mapper mapper_;
};

}  // namespace frames_testing

#endif  // TESTS_FRAMES_CACHE_PRESENTER_H_
