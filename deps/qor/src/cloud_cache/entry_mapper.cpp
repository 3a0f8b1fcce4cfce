/*
 * Maps cloud files and folders to the `DirEntry` and `Dir` rows of the cache database and back.
 * Writing a file creates the parent folders it lacks, and removing one climbs the tree to delete
 * the folders left empty, so the folder rows follow the files. The listing, counting and marking
 * methods serve a restore: marks are kept on file rows only, and a folder's mark is worked out
 * from the files below it. Methods that need several statements to agree run them in a transaction
 * or under the database lock. Most failures are logged and show only as null, 0, false or a
 * shorter list.
 */
#include "cloud_cache/entry_mapper.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "log.h"
#include "sql_like.h"
#include "sql_transaction.h"
#include "sqlitedb.h"

namespace qor {

namespace {

// file_from_row() reads columns by position: id must be at 0 and the seven from md5 to key must
// keep this order. This query leaves out the path, which the caller already has, so the seven
// start at 1; where the path is selected they start at 2.
const std::string SELECT_FILE_BY_PATH =
    "\n                           SELECT id, md5, size, modified, flags, adata, iv, key\n          "
    "                 FROM DirEntry\n                           WHERE path=:path\n                 "
    "          ";
const std::string SELECT_FILE_BY_ID =
    "\n                           SELECT id, path, md5, size, modified, flags, adata, iv, key\n    "
    "                       FROM DirEntry\n                           WHERE id=?\n                 "
    "          ";
const std::string SELECT_FOLDER_BY_PATH =
    "\n                           SELECT id, parent_id\n                           FROM Dir\n      "
    "                     WHERE path=:path\n                           ";
const std::string SELECT_FOLDER_BY_ID =
    "\n                           SELECT path, parent_id\n                           FROM Dir\n    "
    "                       WHERE id=:id\n                           ";
// The restore mark is not among the columns set, so a marked file stays marked when its details
// are refreshed. The placeholders are numbered from left to right, with adata before iv;
// INSERT_FILE has them the other way round.
const std::string UPDATE_FILE =
    "UPDATE DirEntry SET md5=?, size=?, modified=?, flags=?, adata=?, iv=?, key=? WHERE path=?";
const std::string INSERT_FILE =
    "\n                               INSERT INTO DirEntry(path, parent_id, md5, size, modified, "
    "flags, iv, adata, key, restore)\n                               VALUES (:path, :pid, :md5, "
    ":size, :modified, :flags, :iv, :adata, :key, 0)\n                               ";
const std::string INSERT_SUB_FOLDER =
    "INSERT INTO Dir(parent_id, path, type) VALUES (:parent_id, :path, -1)";
// A null parent is what makes a folder top-level; the device queries below find their rows by it.
const std::string INSERT_TOP_FOLDER =
    "INSERT INTO Dir(parent_id, path, type) VALUES (null, :path, :type)";
const std::string SELECT_DEVICE = "select id, type from Dir where path=?";
const std::string INSERT_DEVICE = "insert into Dir(parent_id, path, type) values (null, ?, ?)";
const std::string UPDATE_DEVICE = "update Dir set type=? where id=?";
const std::string DELETE_FILE = "DELETE FROM DirEntry where path=:path";
// Both left joins yield null ids only when the folder has neither a file nor a sub-folder, so a
// row comes back just for an empty folder. The caller reads the id as column 0 of `d.*`, which
// relies on id being the first column of `Dir`.
const std::string SELECT_EMPTY_FOLDER =
    "\n        select d.*\n        from Dir as d\n        left join DirEntry as e\n        on "
    "e.parent_id=d.id\n        left join Dir as d2\n        on d2.parent_id=d.id\n        where "
    "d.path=? and e.id is null and d2.id is null\n        limit 1";
const std::string DELETE_FOLDER_BY_ID = "delete from Dir where id=?";
const std::string DELETE_FOLDER_BY_PATH = "DELETE FROM Dir WHERE path=:path";
// Prefix matches bind `sql_like_prefix`, so the folder is taken literally.
const std::string SELECT_FILES_BELOW =
    "\n                           SELECT id, path, md5, size, modified, flags, adata, iv, key\n    "
    "                       FROM DirEntry WHERE path LIKE :folder ESCAPE '\\'\n                    "
    "       ";
const std::string SELECT_SUB_FOLDERS =
    "\n                               SELECT id, path, type\n                               FROM "
    "Dir\n                               WHERE parent_id=:id\n                               ORDER "
    "BY path ASC\n                               ";
// EXISTS yields one row holding 0 or 1 even when nothing matches, so a step without a row means an
// error and not an unmarked folder.
const std::string SELECT_SUB_FOLDER_MARK =
    "\n                                       SELECT EXISTS(SELECT id\n                            "
    "                           FROM DirEntry\n                                                    "
    "   WHERE\n                                                       restore=1 AND\n              "
    "                                         path LIKE ? ESCAPE '\\'\n                            "
    "                           LIMIT 1)\n                                       ";
const std::string SELECT_FOLDER_FILES =
    "\n                           SELECT d.id, d.path, d.size, d.restore\n                         "
    "  FROM DirEntry d\n                           WHERE d.parent_id=:id\n                         "
    "  ORDER BY d.path ASC\n                           ";
// The inner join keeps only top-level folders that have at least one sub-folder, and the grouping
// folds the joined rows into one: a device with three sub-folders appears once, a device holding
// files alone does not appear.
const std::string SELECT_DEVICE_FOLDERS =
    "\n           SELECT device.id as 'ID',\n                  device.path as 'Path',\n            "
    "      device.type as 'Type'\n           FROM Dir AS device\n           INNER JOIN Dir AS "
    "child ON child.parent_id=device.id\n           WHERE device.parent_id IS NULL\n           "
    "GROUP BY device.id\n           ORDER BY path ASC\n                               ";
const std::string SELECT_DEVICE_FOLDER_MARK =
    "\n                                       SELECT EXISTS(SELECT id\n                            "
    "                           FROM DirEntry\n                                                    "
    "   WHERE\n                                                       path LIKE ? ESCAPE '\\' "
    "AND\n                                                       restore=1\n                       "
    "                                LIMIT 1)\n                                       ";
const std::string SELECT_ROOT_FILES =
    "\n                           SELECT d.id, d.path, d.size, d.restore\n                         "
    "  FROM DirEntry d\n                           WHERE d.parent_id IS NULL\n                     "
    "      ";
const std::string COUNT_FOLDER_FILES =
    "\n                       SELECT count(id) FROM DirEntry\n                       WHERE "
    "parent_id=:id\n                       ";
const std::string COUNT_SUB_FOLDERS =
    "\n                       SELECT count(id) FROM Dir\n                       WHERE "
    "parent_id=:id\n                       ";
const std::string COUNT_ROOT_FILES =
    "\n                       SELECT count(id) FROM DirEntry\n                       WHERE "
    "parent_id IS NULL\n                       ";
// Uses the same join and grouping as SELECT_DEVICE_FOLDERS, and must go on doing so for the count
// to agree with the listing.
const std::string COUNT_DEVICE_FOLDERS =
    "\n                      SELECT count(*) FROM (SELECT device.id\n                      FROM "
    "Dir as device\n                      INNER JOIN Dir as child ON child.parent_id=device.id\n   "
    "                   WHERE device.parent_id IS NULL\n                      GROUP BY "
    "device.id)\n                       ";
const std::string SELECT_FILE_MARK = "UPDATE DirEntry SET restore=:val WHERE id=:id";
const std::string SELECT_FOLDER_MARK =
    "\n                           UPDATE DirEntry SET restore=:selected\n                          "
    " WHERE path LIKE :path ESCAPE '\\'\n                           ";
const std::string DESELECT_ALL = "UPDATE DirEntry SET restore=0 WHERE 1";
const std::string COUNT_SELECTED = "SELECT count(id) FROM DirEntry WHERE restore=1";
const std::string QUEUE_MARKED =
    "\n                           INSERT INTO DownloadQueue(cloud_file)\n                          "
    " SELECT DirEntry.id as cloud_file\n                           FROM DirEntry\n                 "
    "          WHERE DirEntry.restore=1\n                           ";
const std::string SELECT_MARKED_FILES =
    "\n                           SELECT id, path, md5, size, modified, flags, adata, iv, key\n    "
    "                       FROM DirEntry WHERE restore=1\n                           ";

// Builds a file from a row whose columns from `first` on are md5, size, modified, flags, adata,
// iv, key. The key is looked up only when the column holds an integer.
std::unique_ptr<qor::cloud_file> file_from_row(const qor::sqlite_stmt& row, int first,
                                               const qor::cache& keys) {
  auto file = std::make_unique<qor::cloud_file>();
  file->id = row.get_uint64(0);
  file->md5 = row.get_text(first);
  file->size = row.get_uint64(first + 1);
  file->modified = row.get_uint64(first + 2);
  file->flags = row.get_int(first + 3);
  std::string adata = row.get_text(first + 4);
  // Empty adata means a file without encryption attributes, whatever the iv and key columns hold.
  if (!adata.empty()) {
    qor::bytes iv = row.get_blob(first + 5);
    std::optional<qor::bytes> key;
    // When the column holds no integer, the attributes are built from iv and adata alone, so a
    // caller can meet attributes without a key.
    if (row.get_type(first + 6) == SQLITE_INTEGER) key = keys.get_key(row.get_uint(first + 6));
    if (key) {
      file->attributes = std::make_unique<qor::crypto_attributes>(*key, iv, adata);
    } else {
      file->attributes = std::make_unique<qor::crypto_attributes>(iv, adata);
    }
  }
  return file;
}

// A file row of a listing: id, path, size, restore.
qor::cloud_fs_entry file_entry(const qor::sqlite_stmt& row) {
  qor::cloud_fs_entry entry;
  entry.id = row.get_uint64(0);
  entry.path = row.get_text(1);
  entry.size = row.get_uint64(2);
  entry.marked = row.get_int(3) != 0;
  return entry;
}

// A folder row (id, path, type) whose mark says whether anything below it is marked; `mark`
// takes the folder's literal path prefix.
qor::cloud_fs_entry folder_entry(const qor::sqlite_stmt& row, qor::sqlite_stmt& mark,
                                 qor::sqlitedb& db) {
  qor::cloud_fs_entry entry;
  entry.id = row.get_uint64(0);
  entry.path = row.get_text(1);
  entry.is_folder = true;
  entry.type = row.get_int(2);
  // The prefix is built from the path of this very row, so the mark covers files at any depth
  // below the folder and not just its direct children.
  mark.bind(1, qor::sql_like_prefix(entry.path));
  if (mark.step() == SQLITE_ROW) {
    entry.marked = mark.get_int(0) != 0;
  } else {
    QOR_LOG_DEBUG("Error executing query: {}", db.get_error());
  }
  // The caller passes the same statement for each folder row, and SQLite takes new bindings only
  // after a reset.
  mark.reset();
  return entry;
}

// The parent of a folder below the top level: the text before the last '/', with the slashes
// of a doubled separator passed over.
std::string parent_folder_path(const std::string& path) {
  // For "/Dev//Docs" the cut at the last '/' leaves "/Dev/", and the loop then trims it to "/Dev",
  // the form in which the parent is looked up.
  std::string parent = path.substr(0, path.rfind('/'));
  while (!parent.empty() && parent.back() == '/') parent.pop_back();
  return parent;
}

}  // namespace

entry_mapper::entry_mapper(qor::sqlitedb& db, qor::cache& keys) : db_(db), keys_(keys) {}

// Null stands both for a path that is not cached and for a query that could not be prepared; only
// the second is logged.
std::unique_ptr<qor::cloud_file> entry_mapper::get_file(const std::string& cloud_path) {
  auto stmt = db_.prepare(SELECT_FILE_BY_PATH);
  if (!stmt) {
    QOR_LOG_DEBUG("Failed to prepare query, {}", db_.get_error());
    return nullptr;
  }
  stmt->bind(1, cloud_path);
  if (stmt->step() != SQLITE_ROW) return nullptr;
  auto file = file_from_row(*stmt, 1, keys_);
  file->cloud_path = cloud_path;
  return file;
}

std::unique_ptr<qor::cloud_file> entry_mapper::get_file(uint64_t id) {
  auto stmt = db_.prepare(SELECT_FILE_BY_ID);
  if (!stmt) {
    QOR_LOG_DEBUG("Failed to prepare query, {}", db_.get_error());
    return nullptr;
  }
  stmt->bind(1, static_cast<unsigned long long>(id));
  if (stmt->step() != SQLITE_ROW) return nullptr;
  // The path is column 1 in this query, so the file's details start at 2 and not at 1 as in the
  // lookup by path.
  auto file = file_from_row(*stmt, 2, keys_);
  file->cloud_path = stmt->get_text(1);
  return file;
}

std::unique_ptr<qor::cloud_folder> entry_mapper::get_folder(const std::string& path) {
  auto stmt = db_.prepare(SELECT_FOLDER_BY_PATH);
  if (!stmt) {
    QOR_LOG_DEBUG("Failed to prepare query, {}", db_.get_error());
    return nullptr;
  }
  stmt->bind(1, path);
  if (stmt->step() != SQLITE_ROW) return nullptr;
  auto folder = std::make_unique<qor::cloud_folder>();
  folder->id = stmt->get_uint64(0);
  // A top-level folder has a null parent, which SQLite turns into 0 when it is read as an integer.
  folder->parent_id = stmt->get_uint64(1);
  folder->path = path;
  return folder;
}

std::unique_ptr<qor::cloud_folder> entry_mapper::get_folder(uint64_t id) {
  auto stmt = db_.prepare(SELECT_FOLDER_BY_ID);
  if (!stmt) {
    QOR_LOG_DEBUG("Failed to prepare query, {}", db_.get_error());
    return nullptr;
  }
  stmt->bind(1, static_cast<unsigned long long>(id));
  if (stmt->step() != SQLITE_ROW) return nullptr;
  auto folder = std::make_unique<qor::cloud_folder>();
  folder->id = id;
  folder->path = stmt->get_text(0);
  folder->parent_id = stmt->get_uint64(1);
  return folder;
}

unsigned int entry_mapper::key_index(const qor::bytes& key) { return keys_.key_index(key); }

// Stores a file under its path: an existing row is updated, otherwise a new row is inserted
// together with the parent folders that are missing. `file.id` is set to the row's id in both
// cases. A failed step is only logged, and after a failed insert the id returned is the one the
// caller passed in.
uint64_t entry_mapper::insert_file(qor::cloud_file& file) {
  // The lookup and the write that depends on it must not be split by another thread.
  auto hold = db_.lock();
  const std::string& path = file.cloud_path.str();
  const qor::crypto_attributes* attributes = file.attributes.get();

  if (auto stored = get_file(path)) {
    // Updating in place keeps the row id, so queue rows that refer to this file remain valid;
    // deleting and inserting again would remove them through the cascade.
    file.id = stored->id;
    auto stmt = db_.prepare(UPDATE_FILE);
    if (!stmt) {
      QOR_LOG_DEBUG("Failed to create query: {}", db_.get_error());
      return 0;
    }
    stmt->bind(1, file.md5);
    stmt->bind(2, static_cast<unsigned long long>(file.size));
    stmt->bind(3, static_cast<unsigned long long>(file.modified));
    stmt->bind(4, static_cast<int>(file.flags));
    if (attributes != nullptr) {
      stmt->bind(5, attributes->get_adata());
      stmt->bind(6, attributes->get_iv());
      // An empty key is not given an index. The column then gets no integer, and file_from_row()
      // builds the attributes without a key when it reads the row back.
      if (attributes->get_key().is_empty()) {
        stmt->bind(7);
      } else {
        stmt->bind(7, key_index(attributes->get_key()));
      }
    } else {
      stmt->bind(5);
      stmt->bind(6);
      stmt->bind(7);
    }
    stmt->bind(8, path);
    if (stmt->step() != SQLITE_DONE) QOR_LOG_DEBUG("Failed to execute query: {}", db_.get_error());
    return file.id;
  }

  // A new file in a folder not cached yet is several inserts: all of them or none.
  std::optional<qor::sql_transaction> transaction;
  const std::string parent = file.cloud_path.get_parent_dir_u8();
  uint64_t parent_id = 0;
  // When the parent is already cached, only one insert follows, which SQLite carries out whole or
  // not at all, so no transaction is opened.
  if (auto folder = get_folder(parent)) {
    parent_id = folder->id;
  } else {
    transaction.emplace(db_);
    parent_id = insert_folder_locked(parent, -1);
  }

  bool stored = false;
  {
    // The statement lives in its own block so that it is released before the transaction below is
    // ended.
    auto stmt = db_.prepare(INSERT_FILE);
    if (!stmt) {
      QOR_LOG_DEBUG("Error creating stmt: {}", db_.get_error());
      return file.id;
    }
    stmt->bind(1, path);
    stmt->bind(2, static_cast<unsigned long long>(parent_id));
    stmt->bind(3, file.md5);
    stmt->bind(4, static_cast<unsigned long long>(file.size));
    stmt->bind(5, static_cast<unsigned long long>(file.modified));
    stmt->bind(6, static_cast<int>(file.flags));
    if (attributes != nullptr) {
      stmt->bind(7, attributes->get_iv());
      stmt->bind(8, attributes->get_adata());
      if (attributes->get_key().is_empty()) {
        stmt->bind(9);
      } else {
        stmt->bind(9, key_index(attributes->get_key()));
      }
    } else {
      stmt->bind(7);
      stmt->bind(8);
      stmt->bind(9);
    }
    if (stmt->step() == SQLITE_DONE) {
      // The last id belongs to the connection, not to the statement. The lock taken at the top
      // keeps another thread's insert from coming in between and changing it.
      file.id = static_cast<uint64_t>(db_.get_last_id());
      stored = true;
    } else {
      QOR_LOG_DEBUG("Failed to execute query: {}", db_.get_error());
    }
  }
  // Folders made for a file that could not be stored would stay behind empty.
  if (transaction) {
    if (stored) {
      transaction->commit();
    } else {
      transaction->rollback();
    }
  }
  return file.id;
}

// Opens the transaction that insert_folder_locked() expects from its caller, since one call may
// insert a whole chain of folders.
uint64_t entry_mapper::insert_folder(const std::string& path, int type) {
  qor::sql_transaction transaction(db_);
  uint64_t id = insert_folder_locked(path, type);
  transaction.commit();
  return id;
}

// Counts slashes to tell the levels apart: "/Dev" has one and is top-level. For "/Dev/A/B" with
// nothing cached, the method calls itself for "/Dev/A" and then "/Dev", and the rows are inserted
// from the top down so that each child has its parent's id. `type` is stored only when `path`
// itself is top-level; folders below, and parents made on the way, get -1.
uint64_t entry_mapper::insert_folder_locked(const std::string& path, int type) {
  if (std::count(path.begin(), path.end(), '/') > 1) {
    const std::string parent = parent_folder_path(path);
    uint64_t parent_id = 0;
    if (auto folder = get_folder(parent)) {
      parent_id = folder->id;
    } else {
      parent_id = insert_folder_locked(parent, -1);
    }
    // Prepared only now: the climb above uses the same statement.
    auto stmt = db_.prepare(INSERT_SUB_FOLDER);
    if (!stmt) {
      QOR_LOG_DEBUG("Error creating stmt {}", db_.get_error());
      return 0;
    }
    stmt->bind(1, static_cast<unsigned long long>(parent_id));
    stmt->bind(2, path);
    // A path that is already stored breaks the UNIQUE rule and ends here as well, so 0 does not
    // tell an existing folder from a failed insert.
    if (stmt->step() != SQLITE_DONE) {
      QOR_LOG_DEBUG("Folder probably exists {}, {}", parent, db_.get_error());
      return 0;
    }
    return static_cast<uint64_t>(db_.get_last_id());
  }

  auto stmt = db_.prepare(INSERT_TOP_FOLDER);
  if (!stmt) {
    QOR_LOG_ERROR("Error creating stmt {}", db_.get_error());
    return 0;
  }
  stmt->bind(1, path);
  stmt->bind(2, type);
  if (stmt->step() != SQLITE_DONE) {
    QOR_LOG_TRACE("Folder {} not inserted: {}", path, db_.get_error());
    return 0;
  }
  return static_cast<uint64_t>(db_.get_last_id());
}

// Makes sure that a device folder exists and has the given type: it inserts a missing row, updates
// one whose type differs and leaves a matching one untouched.
void entry_mapper::update_device(const std::string& path, int type) {
  qor::sql_transaction transaction(db_);
  auto select = db_.prepare(SELECT_DEVICE);
  auto insert = db_.prepare(INSERT_DEVICE);
  auto update = db_.prepare(UPDATE_DEVICE);
  // All three statements are checked before the first one runs, so a failed preparation leaves the
  // table unchanged.
  if (!select || !insert || !update) {
    QOR_LOG_ERROR("Error creating stmt {}", db_.get_error());
    return;
  }
  select->bind(1, path);
  if (select->step() == SQLITE_ROW) {
    int64_t id = select->get_int64(0);
    int stored_type = select->get_int(1);
    // Ends the open read on `Dir` before the same table is written.
    select->reset();
    // Only a read has run so far, so there is nothing to commit.
    if (stored_type == type) return;
    update->bind(1, type);
    update->bind(2, static_cast<long long>(id));
    if (update->step() != SQLITE_DONE) {
      QOR_LOG_ERROR("failed to update device type: {}", db_.get_error());
    }
  } else {
    select->reset();
    insert->bind(1, path);
    insert->bind(2, type);
    if (insert->step() != SQLITE_DONE) {
      QOR_LOG_ERROR("failed to insert device dir: {}", db_.get_error());
    }
  }
  transaction.commit();
}

// Deletes the file's row and then the folders this leaves empty, in one transaction. The cascade
// takes the file's download and delete queue rows along. An unknown path is no error: the delete
// then matches no row, and the parent folder is still checked.
void entry_mapper::remove_file(const std::string& cloud_path) {
  qor::sql_transaction transaction(db_);
  {
    auto stmt = db_.prepare(DELETE_FILE);
    if (!stmt) {
      QOR_LOG_ERROR("Error creating query: {}", db_.get_error());
      return;
    }
    stmt->bind(1, cloud_path);
    if (stmt->step() != SQLITE_DONE) {
      QOR_LOG_ERROR("Error when deleting {}: {}", cloud_path, db_.get_error());
      return;
    }
  }
  delete_empty_folders_locked(qor::path(cloud_path).get_parent_dir_u8());
  transaction.commit();
}

// Does the same climb as remove_file() without removing a file first, so empty parents of `folder`
// go too.
void entry_mapper::delete_folder_if_empty(const qor::path& folder) {
  qor::sql_transaction transaction(db_);
  delete_empty_folders_locked(folder.str());
  transaction.commit();
}

// Deletes `folder` if it is empty, then its parent, and so on upwards. If "/Dev/A/B" has just lost
// its only file and "/Dev/A" holds another, B goes and the climb stops at A. The caller must have
// opened the transaction, because each round writes separately.
void entry_mapper::delete_empty_folders_locked(std::string folder) {
  for (;;) {
    auto select = db_.prepare(SELECT_EMPTY_FOLDER);
    auto remove = db_.prepare(DELETE_FOLDER_BY_ID);
    if (!select || !remove) {
      QOR_LOG_ERROR("Error creating query: {}", db_.get_error());
      return;
    }
    select->bind(1, folder);
    int rc = select->step();
    // No row means that the folder still has content or is not in the table; both end the climb
    // normally.
    if (rc == SQLITE_DONE) return;
    if (rc != SQLITE_ROW) {
      QOR_LOG_ERROR("Error executing query {}", db_.get_error());
      return;
    }
    int64_t id = select->get_int64(0);
    // The read must be over before the row it found is deleted from the same table.
    select->reset();
    remove->bind(1, static_cast<long long>(id));
    if (remove->step() != SQLITE_DONE) {
      QOR_LOG_ERROR("Failed to delete folder with id {} err={}", id, db_.get_error());
      return;
    }
    // Each round deletes a row, so the climb ends.
    folder = qor::path(folder).get_parent_dir_u8();
  }
}

// Deletes a single `Dir` row and leaves the rest to the foreign keys, which remove the
// sub-folders, their files and the queue rows of those files. With foreign keys off, all of these
// would stay behind. Unlike remove_file(), it does not look at the parent, which may be left
// empty.
void entry_mapper::remove_recursive(const std::string& folder) {
  auto stmt = db_.prepare(DELETE_FOLDER_BY_PATH);
  if (!stmt) {
    QOR_LOG_DEBUG("Error creating query: {}", db_.get_error());
    return;
  }
  stmt->bind(1, folder);
  if (stmt->step() != SQLITE_DONE) {
    QOR_LOG_DEBUG("Error when deleting {}: {}", folder, db_.get_error());
  }
}

// Appends the files at any depth below `folder`, since the match is on the path prefix and not on
// the parent id. What `files` already holds is kept.
void entry_mapper::list_files_r(const std::string& folder,
                                std::vector<std::unique_ptr<qor::cloud_file>>& files) {
  auto stmt = db_.prepare(SELECT_FILES_BELOW);
  if (!stmt) {
    QOR_LOG_DEBUG("Error creating query: {}", db_.get_error());
    return;
  }
  stmt->bind(1, qor::sql_like_prefix(folder));
  while (stmt->step() == SQLITE_ROW) {
    auto file = file_from_row(*stmt, 2, keys_);
    file->cloud_path = stmt->get_text(1);
    files.push_back(std::move(file));
  }
}

// Appends the direct sub-folders and then the direct files, each group ordered by path. The
// transaction writes nothing; it makes the two queries and the mark lookups see one state of the
// tree. If one half cannot be prepared, the other is still listed.
void entry_mapper::list(uint64_t folder_id, std::vector<qor::cloud_fs_entry>& entries) {
  qor::sql_transaction transaction(db_);
  {
    auto folders = db_.prepare(SELECT_SUB_FOLDERS);
    // One mark statement serves all the rows; folder_entry() binds it to the current folder's path
    // and resets it.
    auto mark = db_.prepare(SELECT_SUB_FOLDER_MARK);
    if (!folders || !mark) {
      QOR_LOG_DEBUG("Error creating query: {}", db_.get_error());
    } else {
      folders->bind(1, static_cast<unsigned long long>(folder_id));
      while (folders->step() == SQLITE_ROW) {
        entries.push_back(folder_entry(*folders, *mark, db_));
      }
    }
  }
  {
    auto files = db_.prepare(SELECT_FOLDER_FILES);
    if (!files) {
      QOR_LOG_DEBUG("Error creating query: {}", db_.get_error());
    } else {
      files->bind(1, static_cast<unsigned long long>(folder_id));
      while (files->step() == SQLITE_ROW) entries.push_back(file_entry(*files));
    }
  }
  transaction.commit();
}

// The top level of the tree: device folders that have sub-folders, then files without a parent.
// The second query has no ORDER BY, so callers must not rely on the order of those files.
void entry_mapper::list(std::vector<qor::cloud_fs_entry>& entries) {
  qor::sql_transaction transaction(db_);
  {
    auto devices = db_.prepare(SELECT_DEVICE_FOLDERS);
    auto mark = db_.prepare(SELECT_DEVICE_FOLDER_MARK);
    if (!devices || !mark) {
      QOR_LOG_DEBUG("Error creating query: {}", db_.get_error());
    } else {
      while (devices->step() == SQLITE_ROW) {
        entries.push_back(folder_entry(*devices, *mark, db_));
      }
    }
  }
  {
    auto files = db_.prepare(SELECT_ROOT_FILES);
    if (!files) {
      QOR_LOG_DEBUG("Error creating query: {}", db_.get_error());
    } else {
      while (files->step() == SQLITE_ROW) entries.push_back(file_entry(*files));
    }
  }
  transaction.commit();
}

// Runs a counting query whose only placeholder, if it has one, is the folder id; a null
// `folder_id` is for the queries without one. 0 can mean an empty folder or a failed query.
uint64_t entry_mapper::count(const std::string& sql, const uint64_t* folder_id) {
  auto stmt = db_.prepare(sql);
  if (!stmt) {
    QOR_LOG_DEBUG("Error creating query: {}", db_.get_error());
    return 0;
  }
  if (folder_id != nullptr) stmt->bind(1, static_cast<unsigned long long>(*folder_id));
  if (stmt->step() != SQLITE_ROW) {
    QOR_LOG_DEBUG("Res is not SQLITE_ROW, {}", db_.get_error());
    return 0;
  }
  return stmt->get_uint64(0);
}

uint64_t entry_mapper::get_file_count(uint64_t folder_id) {
  return count(COUNT_FOLDER_FILES, &folder_id);
}

uint64_t entry_mapper::get_folder_count(uint64_t folder_id) {
  return count(COUNT_SUB_FOLDERS, &folder_id);
}

uint64_t entry_mapper::get_entry_count(uint64_t folder_id) {
  // Keeps another thread from changing the tree between the two counts, which could otherwise give
  // a sum that was true at no moment.
  auto hold = db_.lock();
  return get_file_count(folder_id) + get_folder_count(folder_id);
}

uint64_t entry_mapper::get_file_count() { return count(COUNT_ROOT_FILES, nullptr); }

// Leaves out top-level folders without sub-folders, just as the top-level list() does, so this is
// not the number of top-level `Dir` rows.
uint64_t entry_mapper::get_folder_count() { return count(COUNT_DEVICE_FOLDERS, nullptr); }

uint64_t entry_mapper::get_entry_count() {
  auto hold = db_.lock();
  return get_file_count() + get_folder_count();
}

// Sets or clears the restore mark of one file. An id that is not in the table changes no row and
// is not reported, because SQLite still ends such an update with SQLITE_DONE.
void entry_mapper::select_file(uint64_t id, bool selected) {
  qor::sql_transaction transaction(db_);
  {
    auto stmt = db_.prepare(SELECT_FILE_MARK);
    if (!stmt) {
      QOR_LOG_ERROR("Error creating query: {}", db_.get_error());
    } else {
      stmt->bind(1, selected ? 1 : 0);
      stmt->bind(2, static_cast<unsigned long long>(id));
      if (stmt->step() != SQLITE_DONE) QOR_LOG_ERROR("Error while inserting: {}", db_.get_error());
    }
  }
  transaction.commit();
}

// Marks or clears the files at every depth below the folder. Nothing is stored for the folder
// itself: list() derives its mark from these files, so clearing them one by one with select_file()
// also clears the folder once the last mark is gone.
void entry_mapper::select_folder(const std::string& folder, bool selected) {
  qor::sql_transaction transaction(db_);
  QOR_LOG_DEBUG("Selecting {}, {}", folder, selected);
  {
    auto stmt = db_.prepare(SELECT_FOLDER_MARK);
    if (!stmt) {
      QOR_LOG_ERROR("Error creating query: {}", db_.get_error());
    } else {
      stmt->bind(1, selected ? 1 : 0);
      stmt->bind(2, qor::sql_like_prefix(folder));
      if (stmt->step() != SQLITE_DONE) QOR_LOG_ERROR("Error while inserting: {}", db_.get_error());
    }
  }
  transaction.commit();
}

// Clears the marks throughout the tree, and returns true as well when no file was marked.
bool entry_mapper::deselect_all() { return run_change(DESELECT_ALL); }

// The marks stay set after queueing, and the insert does not look at what is already queued: a
// second call adds the same files again unless deselect_all() or a change of marks comes between.
bool entry_mapper::add_marked_for_restore_to_queue() { return run_change(QUEUE_MARKED); }

// Runs one statement without placeholders. It needs no transaction of its own, as SQLite applies a
// single statement completely or not at all. True means that it ran to its end, not that it
// changed a row.
bool entry_mapper::run_change(const std::string& sql) {
  auto stmt = db_.prepare(sql);
  if (!stmt) {
    QOR_LOG_DEBUG("Error creating query: {}", db_.get_error());
    return false;
  }
  if (stmt->step() != SQLITE_DONE) {
    QOR_LOG_DEBUG("Error while inserting: {}", db_.get_error());
    return false;
  }
  return true;
}

uint64_t entry_mapper::get_selected_file_count() {
  auto stmt = db_.prepare(COUNT_SELECTED);
  if (!stmt) {
    QOR_LOG_ERROR("Error createing query: {}", db_.get_error());
    return 0;
  }
  // A count yields a row even when it is 0, so a missing row is an error. Callers see 0 in both
  // cases.
  if (stmt->step() != SQLITE_ROW) {
    QOR_LOG_ERROR("Error while getting selected count: {}", db_.get_error());
    return 0;
  }
  return stmt->get_uint64(0);
}

// Appends the marked files complete with their encryption attributes, while
// add_marked_for_restore_to_queue() copies just their ids into the queue. The marks are left as
// they are, and the order is not fixed.
void entry_mapper::list_files_for_restore(std::vector<std::unique_ptr<qor::cloud_file>>& files) {
  auto stmt = db_.prepare(SELECT_MARKED_FILES);
  if (!stmt) {
    QOR_LOG_DEBUG("Error creating query: {}", db_.get_error());
    return;
  }
  while (stmt->step() == SQLITE_ROW) {
    auto file = file_from_row(*stmt, 2, keys_);
    file->cloud_path = stmt->get_text(1);
    files.push_back(std::move(file));
  }
}

}  // namespace qor
