/*
 * Keeps three work queues in the database: uploads by path, and downloads and deletes by the id of
 * a `DirEntry` row, which a join turns back into a path. Uploads and downloads have an atomic
 * count beside their table, corrected from the table when the two drift apart; deletes are counted
 * by query. Taking work out is a read followed by a delete inside one transaction, with the
 * reading statement finished before the rows go. An early return on an error skips the commit.
 */
#include "cloud_cache/queue_mapper.h"

#include <sqlite3.h>

#include <mutex>
#include <unordered_set>
#include <utility>

#include "cloud/cloud_file.h"
#include "log.h"
#include "sql_like.h"
#include "sql_transaction.h"
#include "sqlitedb.h"

namespace qor {

namespace {

constexpr const char* INSERT_UPLOAD = R"(
                           INSERT INTO UploadQueue(id, path, attempts)
                           VALUES (?, ?, ?)
                           )";
// Ordered by id: the queue order is the order of the ids, whatever plan SQLite picks.
constexpr const char* SELECT_UPLOAD_HEAD = R"(
                           SELECT id, path, attempts FROM UploadQueue
                           ORDER BY id ASC
                           LIMIT 1
                           )";
constexpr const char* DELETE_UPLOAD = R"(
                           DELETE FROM UploadQueue WHERE id=?
                           )";
// Sorted like the head query, so item 0 is the row the next pop takes.
constexpr const char* SELECT_UPLOAD_ITEM = R"(
                           SELECT path FROM UploadQueue
                           ORDER BY id ASC
                           LIMIT ?, 1
                           )";
constexpr const char* CLEAR_UPLOADS = "DELETE FROM UploadQueue WHERE 1";
// The doubled backslash reaches SQLite as one and makes backslash the escape character, so an
// escaped '%' or '_' in the pattern matches only itself. INSERT_DELETE_FOLDER is a raw string and
// writes it once.
constexpr const char* CLEAR_UPLOADS_IN_FOLDER =
    "DELETE FROM UploadQueue WHERE path like ? ESCAPE '\\'";
constexpr const char* COUNT_UPLOADS = "SELECT count(id) FROM UploadQueue";

constexpr const char* COUNT_DOWNLOADS = R"(
                               SELECT COUNT(cloud_file) FROM DownloadQueue;
                               )";
// The queue holds only file ids, so path and size come from `DirEntry`; a queue row without a
// matching entry would not be listed.
constexpr const char* SELECT_DOWNLOAD_ITEM = R"(
                           SELECT DirEntry.path, DirEntry.size
                           FROM DownloadQueue
                           INNER JOIN DirEntry
                           ON DirEntry.id=DownloadQueue.cloud_file
                           LIMIT ?, 1
                           )";
constexpr const char* SELECT_DOWNLOAD_HEAD = R"(
                           SELECT cloud_file FROM DownloadQueue
                           LIMIT 1
                           )";
// Matches by file rather than by row: were a file queued twice, one pop would take both rows.
constexpr const char* DELETE_DOWNLOAD = R"(
                           DELETE FROM DownloadQueue WHERE cloud_file=?
                           )";
constexpr const char* CLEAR_DOWNLOADS = "DELETE FROM DownloadQueue WHERE 1";

// The select turns the path into an id. An unknown path inserts nothing and still ends as a
// success, so it is not logged.
constexpr const char* INSERT_DELETE = R"(
                           INSERT INTO DeleteQueue(cloud_file)
                           SELECT DirEntry.id as cloud_file
                           FROM DirEntry
                           WHERE path=?
                           )";
// '/' means nothing special to LIKE, so files in nested folders are queued as well.
constexpr const char* INSERT_DELETE_FOLDER = R"(
                           INSERT INTO DeleteQueue(cloud_file)
                           SELECT DirEntry.id as cloud_file
                           FROM DirEntry
                           WHERE path LIKE ? ESCAPE '\'
                           )";
constexpr const char* REMOVE_DELETE = R"(
                           DELETE FROM DeleteQueue
                           WHERE cloud_file=?
                           )";
constexpr const char* COUNT_DELETES = R"(
                           SELECT COUNT(cloud_file) FROM DeleteQueue;
                           )";
constexpr const char* SELECT_DELETE_BATCH = R"(
                           SELECT DirEntry.path, DirEntry.id FROM DeleteQueue
                           INNER JOIN DirEntry
                           ON DirEntry.id=DeleteQueue.cloud_file
                           LIMIT ?
                           )";
constexpr const char* DELETE_DELETE = R"(
                          DELETE FROM DeleteQueue WHERE cloud_file =?
                           )";
constexpr const char* DELETE_DIR_ENTRY = "DELETE FROM DirEntry where id=?";
constexpr const char* CLEAR_DELETES = "DELETE FROM DeleteQueue WHERE 1";

}  // namespace

queue_mapper::queue_mapper(qor::sqlitedb& db, qor::cache& keys) : db_(db), keys_(keys) {}

void queue_mapper::add_to_upload_queue(const qor::path& path, unsigned int attempts) {
  // Process-wide, never reset: ids keep rising across logins while the table is re-created.
  static std::atomic<uint64_t> index{0};

  auto stmt = db_.prepare(INSERT_UPLOAD);
  if (!stmt) {
    QOR_LOG_DEBUG("Error preparing stmt: {}", db_.get_error());
    return;
  }
  // The id is drawn only after the prepare succeeded. A failing insert still spends it, and the
  // gap is harmless because only the order of ids counts.
  stmt->bind(1, index.fetch_add(1));
  stmt->bind(2, path.str());
  stmt->bind(3, attempts);
  if (stmt->step() != SQLITE_DONE) {
    QOR_LOG_DEBUG("Error executing query: {}", db_.get_error());
    return;
  }
  // Raised only once the row is stored, so a failed insert does not count as waiting work.
  upload_count_.fetch_add(1);
}

// Finds the lowest id and deletes that very row in one transaction, so two callers do not take the
// same head. On an empty queue `path` and `attempts` keep the values they came in with, and no
// return value tells the caller so.
void queue_mapper::pop_upload_queue(qor::path& path, unsigned int& attempts) {
  sql_transaction tx(db_);
  int64_t id = 0;
  {
    // Scoped so that the select is released before its row is deleted.
    auto select = db_.prepare(SELECT_UPLOAD_HEAD);
    if (!select) {
      QOR_LOG_DEBUG("Error Preparing stmt: {}", db_.get_error());
      return;
    }
    int rc = select->step();
    if (rc == SQLITE_DONE) {
      // An empty table: a count left behind by rows that went another way must not keep the
      // worker asking.
      upload_count_.store(0);
      tx.commit();
      return;
    }
    if (rc != SQLITE_ROW) {
      QOR_LOG_DEBUG("Error executing stmt: {}", db_.get_error());
      return;
    }
    id = select->get_int64(0);
    path = select->get_text(1);
    attempts = select->get_uint(2);
  }
  decrement(upload_count_);
  auto remove = db_.prepare(DELETE_UPLOAD);
  if (!remove) {
    QOR_LOG_DEBUG("Error Preparing stmt: {}", db_.get_error());
    return;
  }
  remove->bind(1, id);
  if (remove->step() != SQLITE_DONE) {
    QOR_LOG_DEBUG("Error executing stmt: {}", db_.get_error());
    return;
  }
  // Replacing the lease with an empty one gives the statement up before the commit.
  remove = stmt_lease();
  tx.commit();
}

// Reads the counter alone and runs no query, so frequent polling is cheap.
uint64_t queue_mapper::get_upload_queue_count() { return upload_count_.load(); }

void queue_mapper::get_upload_queue_item(uint64_t i, std::string& path) {
  auto stmt = db_.prepare(SELECT_UPLOAD_ITEM);
  if (!stmt) {
    QOR_LOG_DEBUG("Error Preparing stmt: {}", db_.get_error());
    return;
  }
  stmt->bind(1, static_cast<int64_t>(i));
  if (stmt->step() != SQLITE_ROW) {
    QOR_LOG_DEBUG("Error executing stmt: {}", db_.get_error());
    return;
  }
  path = stmt->get_text(0);
}

void queue_mapper::clear_upload_queue() {
  auto stmt = db_.prepare(CLEAR_UPLOADS);
  upload_count_.store(0);
  if (!stmt) {
    QOR_LOG_DEBUG("Error preparing stmt: {}", db_.get_error());
    return;
  }
  if (stmt->step() != SQLITE_DONE) QOR_LOG_DEBUG("Error executing stmt: {}", db_.get_error());
}

// Deletes the folder's rows and then counts what is left, since the delete does not report here
// how many went. With 10 rows queued and 4 of them under the folder, the counter becomes 6. The
// count runs even when the delete failed, so the counter still follows the table.
void queue_mapper::clear_upload_queue_for_folder(const std::string& folder) {
  sql_transaction tx(db_);
  {
    auto remove = db_.prepare(CLEAR_UPLOADS_IN_FOLDER);
    if (!remove) {
      QOR_LOG_DEBUG("Error preparing stmt: {}", db_.get_error());
    } else {
      remove->bind(1, sql_like_prefix(folder));
      if (remove->step() != SQLITE_DONE) QOR_LOG_DEBUG("Error executing stmt: {}", db_.get_error());
    }
  }
  {
    auto count = db_.prepare(COUNT_UPLOADS);
    if (!count) {
      QOR_LOG_DEBUG("Error preparing stmt: {}", db_.get_error());
    } else if (count->step() != SQLITE_ROW) {
      QOR_LOG_DEBUG("Error executing stmt: {}", db_.get_error());
    } else {
      upload_count_.store(count->get_uint64(0));
    }
  }
  tx.commit();
}

uint64_t queue_mapper::get_download_queue_count() {
  // Under the lock, so a pop cannot come between the test and the store.
  auto hold = db_.lock();
  // Zero is taken as "not known" rather than "empty", and the table is asked. With the counter at
  // 0 and 5 rows stored, this call stores and returns 5; later calls skip the query while the
  // counter stays above 0.
  if (download_count_.load() == 0) {
    auto stmt = db_.prepare(COUNT_DOWNLOADS);
    if (!stmt) {
      QOR_LOG_DEBUG("Error creating statment {}", db_.get_error());
    } else if (stmt->step() != SQLITE_ROW) {
      QOR_LOG_DEBUG("Error Executing statement {}", db_.get_error());
    } else {
      download_count_.store(stmt->get_uint64(0));
    }
  }
  return download_count_.load();
}

void queue_mapper::get_download_queue_item(uint64_t i, std::string& path, uint64_t& size) {
  auto stmt = db_.prepare(SELECT_DOWNLOAD_ITEM);
  if (!stmt) {
    QOR_LOG_DEBUG("Error Preparing stmt: {}", db_.get_error());
    return;
  }
  stmt->bind(1, static_cast<int64_t>(i));
  if (stmt->step() != SQLITE_ROW) {
    QOR_LOG_DEBUG("Error executing stmt: {}", db_.get_error());
    return;
  }
  path = stmt->get_text(0);
  size = stmt->get_uint64(1);
}

// Returns false both for an empty queue and for a failure, and writes `id` only on success.
bool queue_mapper::pop_download_queue(uint64_t& id) {
  sql_transaction tx(db_);
  uint64_t head = 0;
  {
    auto select = db_.prepare(SELECT_DOWNLOAD_HEAD);
    if (!select) {
      QOR_LOG_DEBUG("Error Preparing stmt: {}", db_.get_error());
      return false;
    }
    int rc = select->step();
    if (rc == SQLITE_DONE) {
      // The select is given up before the recount runs. The fallback is 0, so a failed count also
      // reads as an empty queue.
      select = stmt_lease();
      // Deleting a cached file also deletes its queue rows without lowering the count; a count
      // left so must not keep the download worker popping an empty queue.
      download_count_.store(count_rows(COUNT_DOWNLOADS, 0));
      tx.commit();
      return false;
    }
    if (rc != SQLITE_ROW) {
      QOR_LOG_DEBUG("Error executing stmt: {}", db_.get_error());
      return false;
    }
    head = select->get_uint64(0);
  }
  auto remove = db_.prepare(DELETE_DOWNLOAD);
  if (!remove) {
    QOR_LOG_DEBUG("Error Preparing stmt: {}", db_.get_error());
    return false;
  }
  remove->bind(1, head);
  if (remove->step() != SQLITE_DONE) {
    QOR_LOG_DEBUG("Error executing stmt: {}", db_.get_error());
    return false;
  }
  remove = stmt_lease();
  // The id is handed out and the counter lowered only after the commit holds; otherwise the caller
  // could work on a file that is still queued.
  if (tx.commit() != SQLITE_OK) return false;
  id = head;
  decrement(download_count_);
  return true;
}

void queue_mapper::clear_download_queue() {
  auto stmt = db_.prepare(CLEAR_DOWNLOADS);
  download_count_.store(0);
  if (!stmt) {
    QOR_LOG_DEBUG("Error preparing stmt: {}", db_.get_error());
    return;
  }
  if (stmt->step() != SQLITE_DONE) QOR_LOG_DEBUG("Error executing stmt: {}", db_.get_error());
}

void queue_mapper::add_to_delete_queue(const qor::path& cloud_path) {
  auto stmt = db_.prepare(INSERT_DELETE);
  if (!stmt) {
    QOR_LOG_DEBUG("Error preparing stmt: {}", db_.get_error());
    return;
  }
  stmt->bind(1, cloud_path.str());
  if (stmt->step() != SQLITE_DONE) QOR_LOG_DEBUG("Error executing query: {}", db_.get_error());
}

void queue_mapper::add_folder_to_delete_queue(const std::string& cloud_folder) {
  auto stmt = db_.prepare(INSERT_DELETE_FOLDER);
  if (!stmt) {
    QOR_LOG_DEBUG("Error preparing stmt: {}", db_.get_error());
    return;
  }
  stmt->bind(1, sql_like_prefix(cloud_folder));
  if (stmt->step() != SQLITE_DONE) QOR_LOG_DEBUG("Error executing query: {}", db_.get_error());
}

void queue_mapper::remove_from_delete_queue(const qor::cloud_file& file) {
  auto stmt = db_.prepare(REMOVE_DELETE);
  if (!stmt) {
    QOR_LOG_DEBUG("Error preparing stmt: {}", db_.get_error());
    return;
  }
  // Matches by id alone, so `file.id` must already be the file's `DirEntry` id; the path is not
  // looked at. Duplicate rows of the file go together.
  stmt->bind(1, file.id);
  if (stmt->step() != SQLITE_DONE) QOR_LOG_DEBUG("Error executing query: {}", db_.get_error());
}

uint64_t queue_mapper::get_delete_queue_count() {
  auto stmt = db_.prepare(COUNT_DELETES);
  if (!stmt) {
    QOR_LOG_DEBUG("Error preparing stmt: {}", db_.get_error());
    return 0;
  }
  if (stmt->step() != SQLITE_ROW) {
    QOR_LOG_DEBUG("Error running query: {}", db_.get_error());
    return 0;
  }
  // Counts rows, so a file queued twice counts as 2 although a batch hands it out once.
  return stmt->get_uint64(0);
}

// Appends up to `n` paths and deletes their queue rows and cached entries, so after the commit the
// caller's list is what remains of them here. The limit applies to rows, not files: with n = 3 and
// rows for files 7, 7 and 9, two paths come back. SQLite reads a negative limit as none.
void queue_mapper::fetch_to_delete_batch(std::vector<std::string>& paths, int n) {
  sql_transaction tx(db_);
  // All three are prepared up front, so a failed prepare returns before anything is deleted or
  // appended.
  auto select = db_.prepare(SELECT_DELETE_BATCH);
  auto remove_queued = db_.prepare(DELETE_DELETE);
  auto remove_entry = db_.prepare(DELETE_DIR_ENTRY);
  if (!select || !remove_queued || !remove_entry) {
    QOR_LOG_DEBUG("Error Preparing stmt: {}", db_.get_error());
    return;
  }

  // Read the whole batch before deleting, so the deletes never run under the open select. A
  // file queued twice yields two rows; it goes once, or the service would be asked twice.
  std::vector<std::pair<std::string, uint64_t>> batch;
  std::unordered_set<uint64_t> seen;
  select->bind(1, n);
  while (select->step() == SQLITE_ROW) {
    uint64_t id = select->get_uint64(1);
    // `second` is true only for an id not seen before in this batch.
    if (seen.insert(id).second) batch.emplace_back(select->get_text(0), id);
  }
  select->reset();

  for (auto& [path, id] : batch) {
    // Deleting by file id clears all queue rows of the file, including the duplicates left out of
    // the batch.
    remove_queued->bind(1, id);
    remove_queued->step();
    // SQLite refuses new bindings on a statement that was stepped but not reset, so each pass
    // resets both deletes for the next.
    remove_queued->reset();
    // Its download queue rows go with it through the cascade.
    remove_entry->bind(1, id);
    remove_entry->step();
    remove_entry->reset();
    paths.push_back(std::move(path));
  }
  select = stmt_lease();
  remove_queued = stmt_lease();
  remove_entry = stmt_lease();
  tx.commit();
}

void queue_mapper::clear_delete_queue() {
  auto stmt = db_.prepare(CLEAR_DELETES);
  if (!stmt) {
    QOR_LOG_DEBUG("Error preparing stmt: {}", db_.get_error());
    return;
  }
  if (stmt->step() != SQLITE_DONE) QOR_LOG_DEBUG("Error executing stmt: {}", db_.get_error());
}

// Stops at 0, because an unsigned count would wrap round to its maximum. A failed exchange reloads
// `value`, so the test is repeated on the current number: when two callers meet a count of 1, one
// stores 0 and the other then sees 0 and leaves it.
void queue_mapper::decrement(std::atomic<uint64_t>& count) {
  uint64_t value = count.load();
  while (value > 0 && !count.compare_exchange_weak(value, value - 1)) {
  }
}

// Expects a query whose first column is the number; a failed prepare and a missing row both give
// `fallback`, so the caller decides what a failure counts as.
uint64_t queue_mapper::count_rows(const char* sql, uint64_t fallback) {
  auto stmt = db_.prepare(sql);
  if (!stmt || stmt->step() != SQLITE_ROW) {
    QOR_LOG_DEBUG("Error counting queue rows: {}", db_.get_error());
    return fallback;
  }
  return stmt->get_uint64(0);
}

}  // namespace qor
