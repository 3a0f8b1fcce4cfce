#ifndef QOR_ENTRY_MAPPER_H_
#define QOR_ENTRY_MAPPER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cloud/cloud_file.h"
#include "cloud_cache/cache_schema.h"
#include "cloud_cache/cloud_folder.h"
#include "cloud_cache/cloud_fs_entry.h"
#include "path.h"

namespace qor {

class sqlitedb;

// The local mirror of the cloud tree in `Dir` and `DirEntry`: stores, finds and removes files
// and folders, and serves the restore browser its listings, counts and marks.
//
// Cloud paths are the user name, '/', the device name, then the local path. Top-level `Dir`
// rows are the device folders; every other folder row is an ancestor of a stored file.
//
// One connection is shared by several threads, so every operation holds the connection's lock
// for its whole length, and every change of more than one statement runs in a transaction of
// its own (a savepoint when the caller already has one open). Folder prefixes are matched
// literally: '%' and '_' in a folder name are no wildcards, and case matters.
//
// Nothing throws: failures are logged with the connection's error text; lookups then return
// null or 0, inserts 0 (or the id the file already had).
class entry_mapper {
 public:
  entry_mapper(qor::sqlitedb& db, qor::cache& keys);
  entry_mapper(const entry_mapper&) = delete;
  entry_mapper& operator=(const entry_mapper&) = delete;

  // The file with that cloud path (which the result carries), or null.
  std::unique_ptr<qor::cloud_file> get_file(const std::string& cloud_path);
  std::unique_ptr<qor::cloud_file> get_file(uint64_t id);
  std::unique_ptr<qor::cloud_folder> get_folder(const std::string& path);
  std::unique_ptr<qor::cloud_folder> get_folder(uint64_t id);

  // Updates the stored row of the file's cloud path, keeping its folder and restore mark, or
  // inserts it unmarked, creating any missing ancestor folders. Sets the file's id and returns
  // it.
  uint64_t insert_file(qor::cloud_file& file);
  // Creates the folder and its missing ancestors. With one '/' or none it is a top-level row of
  // `type`; deeper rows get -1. Doubled slashes are passed over when looking for the parent.
  // The new row's id, or 0 (for instance when the folder exists).
  uint64_t insert_folder(const std::string& path, int type);
  // Makes sure a top-level row for `path` exists with device type `type`.
  void update_device(const std::string& path, int type);
  // Deletes the file row, then the folders left empty above it (also when no row matched).
  void remove_file(const std::string& cloud_path);
  // Deletes the folder when it holds neither files nor folders, then climbs while that
  // empties its parent.
  void delete_folder_if_empty(const qor::path& folder);
  // Deletes the folder and, through the cascades, everything below it and their queue rows.
  void remove_recursive(const std::string& folder);
  // Appends every file anywhere below the folder.
  void list_files_r(const std::string& folder,
                    std::vector<std::unique_ptr<qor::cloud_file>>& files);

  // Restore browser. Listings append sub-folders first, then files, each group in byte order
  // of the path, inside one transaction.
  void list(uint64_t folder_id, std::vector<qor::cloud_fs_entry>& entries);
  // The root: the device folders that have at least one sub-folder, then the files without a
  // folder.
  void list(std::vector<qor::cloud_fs_entry>& entries);

  // Entries directly in the folder.
  uint64_t get_file_count(uint64_t folder_id);
  uint64_t get_folder_count(uint64_t folder_id);
  uint64_t get_entry_count(uint64_t folder_id);
  // The root's entries, counted as the root listing shows them.
  uint64_t get_file_count();
  uint64_t get_folder_count();
  uint64_t get_entry_count();

  // Marks live on files only; each call is one transaction.
  void select_file(uint64_t id, bool selected);
  // Every file at any depth below the folder.
  void select_folder(const std::string& folder, bool selected);
  // These two run in the caller's transaction, if any: a restore queues the marked files and
  // clears the marks in one, and rolls it back when either returns false.
  bool deselect_all();
  bool add_marked_for_restore_to_queue();
  uint64_t get_selected_file_count();
  // Appends every marked file.
  void list_files_for_restore(std::vector<std::unique_ptr<qor::cloud_file>>& files);

 private:
  uint64_t insert_folder_locked(const std::string& path, int type);
  void delete_empty_folders_locked(std::string folder);
  // The key's index in the key table, registering an unknown key.
  unsigned int key_index(const qor::bytes& key);
  uint64_t count(const std::string& sql, const uint64_t* folder_id);
  bool run_change(const std::string& sql);

  qor::sqlitedb& db_;
  qor::cache& keys_;
};

}  // namespace qor

#endif  // QOR_ENTRY_MAPPER_H_
