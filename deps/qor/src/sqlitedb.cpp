#include "sqlitedb.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "log.h"

namespace qor {

namespace {

constexpr const char* MEMORY_DB = ":memory:";
constexpr const char* CLOSED_ERROR = "database connection is closed";

// SQLite would create the file with the umask's permissions; the cache of a user's cloud tree
// is for that user alone. An existing file is left as it is.
void create_private_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno != EEXIST) {
    QOR_LOG_DEBUG("Cannot create {}: {}", path, std::strerror(errno));
  }
}

int journal_mode_row(void* out, int columns, char** values, char**) {
  if (columns > 0 && values[0] != nullptr) *static_cast<std::string*>(out) = values[0];
  return 0;
}

}  // namespace

sqlitedb::sqlitedb() { open_memory(); }

sqlitedb::sqlitedb(const std::string& path) { open_file(path); }

sqlitedb::~sqlitedb() { close(); }

int sqlitedb::open_memory() { return open(MEMORY_DB, false); }

int sqlitedb::open_file(const std::string& path) { return open(path, true); }

int sqlitedb::open(const std::string& name, bool is_file) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  close_locked();
  // SQLite's own names (temporary and in-memory databases, URIs) are no plain files.
  is_file = is_file && !name.empty() && name != MEMORY_DB;
  if (is_file && name.rfind("file:", 0) != 0) create_private_file(name);

  int rc =
      sqlite3_open_v2(name.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A half-open handle would let the pragmas below report success on a database that is not
    // there; leave the connection closed instead.
    QOR_LOG_ERROR("Cannot open database {}: {}", name,
                  db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
    sqlite3_close(db_);
    db_ = nullptr;
    return rc;
  }
  sqlite3_busy_timeout(db_, BUSY_TIMEOUT_MS);
  // The two pragmas below never read the file, so only this one shows a file that is no
  // database; its failure is the result then.
  int file_rc = SQLITE_OK;
  if (is_file) {
    std::string mode;
    file_rc = sqlite3_exec(db_, "PRAGMA journal_mode = WAL;", journal_mode_row, &mode, nullptr);
    if (file_rc != SQLITE_OK || mode != "wal") {
      QOR_LOG_WARN("Database {} stays in journal mode '{}': {}", name, mode, sqlite3_errmsg(db_));
    } else {
      // Under WAL a commit then needs no fsync of its own (checkpoints still sync), and the
      // database stays consistent through a crash or power cut; only the last transactions
      // before a power cut can be lost. What the file holds is a mirror of the cloud tree,
      // rebuilt from the service, transfer queues that the next scan fills again, and
      // histories. Without WAL it stays FULL, where NORMAL could corrupt the file.
      sqlite3_exec(db_, "PRAGMA synchronous = NORMAL;", nullptr, nullptr, nullptr);
      // The last connection to close would checkpoint the log into the database, and that
      // checkpoint syncs the log and then the database: a flush of the disk, which waits for
      // whatever else the program wrote just before, such as a restored file of a gigabyte.
      // Without it the committed transactions stay in the log, as they do between checkpoints
      // while the program runs, and the next open reads them from there; a crash or power cut
      // after the close leaves what one during the run leaves. Checkpoints made while running
      // still sync both files.
      sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
  }
  sqlite3_exec(db_, "PRAGMA foreign_keys = ON;", nullptr, nullptr, nullptr);
  rc = sqlite3_exec(db_, "PRAGMA case_sensitive_like = ON;", nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? file_rc : rc;
}

int sqlitedb::exec(const std::string& sql) {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  if (db_ == nullptr) return SQLITE_MISUSE;
  return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
}

stmt_lease sqlitedb::prepare(const std::string& sql) {
  std::unique_lock<std::recursive_mutex> hold(mutex_);
  if (db_ == nullptr) return stmt_lease(std::move(hold), nullptr);

  auto it = cache_.find(sql);
  if (it != cache_.end()) {
    sqlite_stmt* stmt = it->second.get();
    if (stmt->busy()) {
      // Only a lease of this thread that is still stepping can leave it so.
      QOR_LOG_WARN("Statement reused while still stepping, its earlier use restarts: {}", sql);
    }
    stmt->reset();
    return stmt_lease(std::move(hold), stmt);
  }

  sqlite3_stmt* handle = nullptr;
  // The length includes the terminating NUL, which spares SQLite a copy.
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size() + 1), &handle, nullptr);
  if (rc != SQLITE_OK || handle == nullptr) {
    sqlite3_finalize(handle);
    return stmt_lease(std::move(hold), nullptr);
  }
  auto stmt = std::make_unique<sqlite_stmt>(handle);
  sqlite_stmt* raw = stmt.get();
  cache_.emplace(sql, std::move(stmt));
  return stmt_lease(std::move(hold), raw);
}

int64_t sqlitedb::get_last_id() {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  return db_ != nullptr ? sqlite3_last_insert_rowid(db_) : 0;
}

const char* sqlitedb::get_error() {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  return db_ != nullptr ? sqlite3_errmsg(db_) : CLOSED_ERROR;
}

int sqlitedb::close() {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  return close_locked();
}

int sqlitedb::close_locked() {
  if (db_ == nullptr) return SQLITE_OK;
  cache_.clear();
  int rc = sqlite3_close(db_);
  if (rc != SQLITE_OK) {
    QOR_LOG_ERROR("Closing the database failed: {}", sqlite3_errmsg(db_));
    // Frees the handle once whatever still holds it lets go.
    sqlite3_close_v2(db_);
  }
  db_ = nullptr;
  return rc;
}

std::unique_lock<std::recursive_mutex> sqlitedb::lock() {
  return std::unique_lock<std::recursive_mutex>(mutex_);
}

}  // namespace qor
