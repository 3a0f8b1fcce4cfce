/*
 * Runs the upload and download histories through one set of helpers, each given a table of
 * statement texts and, where ids change, an id counter; the public methods only pick the pair.
 * Inserts and clears touch the counter inside their transaction and let go of their statements
 * before the commit. Counts and reads are single statements that need neither counter nor
 * transaction.
 */
#include "cloud_cache/history_mapper.h"

#include <sqlite3.h>

#include <ctime>

#include "log.h"
#include "sql_transaction.h"
#include "sqlitedb.h"

namespace qor {

namespace {

// Rows more than this many ids below a new row are dropped by its insert.
constexpr int64_t KEPT_IDS = 1000;

// The statement texts of one history table.
struct history_table {
  // SQLite numbers named parameters in order of first appearance, so :id is 1 and :error_msg is 5;
  // the numeric binds in insert_row depend on that order.
  const char* insert;
  const char* trim;
  const char* count;
  // The parameter is an offset into the id order, not an id, so gaps and trimmed rows do not
  // matter.
  const char* select;
  const char* clear;
};

// Filled by position, so the texts must follow the field order of history_table. Each set spells
// out its table name because SQL cannot bind one as a parameter.
constexpr history_table UPLOADS = {
    R"(
                           INSERT INTO UploadHistory(id, name, size, timestamp, error_msg)
                           VALUES (:id, :name, :size, :timestamp, :error_msg)
                           )",
    "DELETE FROM UploadHistory WHERE id<?",
    "SELECT count(id) as counter from UploadHistory",
    R"(
                           SELECT name, size, error_msg
                           FROM UploadHistory
                           ORDER BY id
                           LIMIT ?, 1
                           )",
    "DELETE FROM UploadHistory WHERE 1",
};

constexpr history_table DOWNLOADS = {
    R"(
                           INSERT INTO DownloadHistory(id, name, size, timestamp, error_msg)
                           VALUES (:id, :name, :size, :timestamp, :error_msg)
                           )",
    "DELETE FROM DownloadHistory WHERE id<?",
    "SELECT count(id) as counter from DownloadHistory",
    R"(
                           SELECT name, size, error_msg
                           FROM DownloadHistory
                           ORDER BY id
                           LIMIT ?, 1
                           )",
    "DELETE FROM DownloadHistory WHERE 1",
};

void insert_row(sqlitedb& db, const history_table& t, std::atomic<uint64_t>& next_id,
                const std::string& name, uint64_t size, const std::string& error_msg) {
  sql_transaction tx(db);
  // Used up even when the insert fails; under the transaction's lock, so a clear cannot reset
  // the counter between this and the insert.
  auto n = static_cast<int64_t>(next_id.fetch_add(1));
  {
    // Both statements are prepared before either runs, so a failed prepare leaves the table as it
    // was.
    auto insert = db.prepare(t.insert);
    auto trim = db.prepare(t.trim);
    if (!insert || !trim) {
      QOR_LOG_DEBUG("Error preparing query: {}", db.get_error());
    } else {
      // For n = 1500 the bound is 500: ids 500 to 1499 stay and the new row makes 1001. Up to n =
      // 1000 the bound is at most 0 and no row matches.
      trim->bind(1, n - KEPT_IDS);
      trim->step();
      trim->reset();

      insert->bind(1, n);
      insert->bind(2, name);
      insert->bind(3, size);
      // Whole seconds, so rows can share a time; reads sort by id instead.
      insert->bind(4, static_cast<int64_t>(time(nullptr)));
      insert->bind(5, error_msg);
      if (insert->step() != SQLITE_DONE) QOR_LOG_DEBUG("Failed to insert: {}", db.get_error());
    }
  }
  // Whatever was done is kept, as a failed step leaves the rest intact.
  tx.commit();
}

uint64_t count_rows(sqlitedb& db, const history_table& t) {
  auto stmt = db.prepare(t.count);
  if (!stmt) {
    QOR_LOG_DEBUG("Error preparing query: {}", db.get_error());
    return 0;
  }
  // A count query gives one row even for an empty table, so any other result is a failure.
  if (stmt->step() != SQLITE_ROW) return 0;
  return stmt->get_uint64(0);
}

void get_row(sqlitedb& db, const history_table& t, uint64_t i, std::string& name, uint64_t& size,
             std::string& error_msg) {
  auto stmt = db.prepare(t.select);
  if (!stmt) {
    QOR_LOG_DEBUG("Error preparing query: {}", db.get_error());
    return;
  }
  // With i = 2 the two oldest rows are skipped and the third is read; an i at or past the row
  // count gives no row.
  stmt->bind(1, static_cast<int64_t>(i));
  int rc = stmt->step();
  if (rc != SQLITE_ROW) {
    QOR_LOG_WARN("Stepped into res ({}), err:{}", rc, db.get_error());
    return;
  }
  name = stmt->get_text(0);
  size = stmt->get_uint64(1);
  error_msg = stmt->get_text(2);
}

void clear_rows(sqlitedb& db, const history_table& t, std::atomic<uint64_t>& next_id) {
  sql_transaction tx(db);
  // The reset and the delete belong together: old rows with high ids would sort after new ones
  // starting at 0, and the trim counts back from the newest id.
  next_id.store(0);
  {
    auto stmt = db.prepare(t.clear);
    if (!stmt) {
      QOR_LOG_DEBUG("Error preparing query: {}", db.get_error());
    } else if (stmt->step() != SQLITE_DONE) {
      QOR_LOG_WARN("Error: {}", db.get_error());
    }
  }
  tx.commit();
}

}  // namespace

io_history_mapper::io_history_mapper(qor::sqlitedb& db) : db_(db) {}

void io_history_mapper::insert_upload(const std::string& name, uint64_t size,
                                      const std::string& error_msg) {
  // Statement set and counter must belong to the same direction, since the trim bound is worked
  // out from the counter.
  insert_row(db_, UPLOADS, next_upload_id_, name, size, error_msg);
}

uint64_t io_history_mapper::get_upload_count() { return count_rows(db_, UPLOADS); }

void io_history_mapper::get_upload(uint64_t i, std::string& name, uint64_t& size,
                                   std::string& error_msg) {
  get_row(db_, UPLOADS, i, name, size, error_msg);
}

void io_history_mapper::clear_uploads() { clear_rows(db_, UPLOADS, next_upload_id_); }

void io_history_mapper::insert_download(const std::string& name, uint64_t size,
                                        const std::string& error_msg) {
  insert_row(db_, DOWNLOADS, next_download_id_, name, size, error_msg);
}

uint64_t io_history_mapper::get_download_count() { return count_rows(db_, DOWNLOADS); }

void io_history_mapper::get_download(uint64_t i, std::string& name, uint64_t& size,
                                     std::string& error_msg) {
  get_row(db_, DOWNLOADS, i, name, size, error_msg);
}

void io_history_mapper::clear_downloads() { clear_rows(db_, DOWNLOADS, next_download_id_); }

}  // namespace qor
