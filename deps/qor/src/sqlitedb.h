#ifndef QOR_SQLITEDB_H_
#define QOR_SQLITEDB_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "sqlite_stmt.h"
#include "stmt_lease.h"

struct sqlite3;

namespace qor {

// One SQLite connection with a cache of prepared statements keyed by their exact SQL text.
//
// One connection is used by several threads at once, and a transaction belongs to the
// connection, not to a thread. So every use of the connection holds its recursive lock: a
// statement from `prepare` until its lease goes, a transaction from begin to end through
// `sql_transaction`, and `exec` for the one call. Open transactions through `sql_transaction`,
// never with a bare "BEGIN TRANSACTION" through `exec`, which would leave the lock behind.
//
// Every connection has foreign keys on, a case-sensitive LIKE and a busy timeout, so a second
// connection on the same file waits for the first one's write lock instead of failing at once.
// File databases are created with mode 0600 and use write-ahead logging, so readers of one
// connection are not blocked by a writer on the other.
//
// Nothing here throws: outcomes are SQLite result codes or null leases, and callers log the
// connection's error text.
class sqlitedb {
 public:
  static constexpr int BUSY_TIMEOUT_MS = 5000;

  // Opens ":memory:".
  sqlitedb();
  // Opens the database file `path`, creating it when absent.
  explicit sqlitedb(const std::string& path);
  ~sqlitedb();
  sqlitedb(const sqlitedb&) = delete;
  sqlitedb& operator=(const sqlitedb&) = delete;

  // Close what is open, then open anew. A connection that cannot be opened is left closed and
  // the open's code returned; otherwise the result is that of the pragmas, which also fail for a
  // file that is no database. A file database runs in WAL mode with synchronous=NORMAL (commits
  // do not wait for the disk; a power cut may lose the last ones, never the file's consistency).
  // Its close does not checkpoint: the log stays beside the file for the next open.
  int open_memory();
  int open_file(const std::string& path);

  // Runs the text (one or more statements) without a row callback. 21 when closed. Not for
  // "BEGIN TRANSACTION" / "END TRANSACTION": the lock is held for this one call only, so other
  // threads' statements would join the transaction. Services, windows and presenters open
  // transactions with `sql_transaction` (sql_transaction.h).
  int exec(const std::string& sql);

  // The cached statement for this exact text, compiled on first use and rewound, inside a lease
  // that holds the connection's lock. A null lease when the text cannot be compiled (nothing is
  // cached) or the connection is closed.
  stmt_lease prepare(const std::string& sql);

  // Read these while holding a lease or a transaction, so no other thread's call comes between.
  int64_t get_last_id();
  const char* get_error();

  // Finalises every cached statement and closes the connection; 0 when already closed.
  int close();

  // The connection's lock, for a caller that must keep several statements together without a
  // transaction. Recursive: the holder may still prepare and begin transactions.
  std::unique_lock<std::recursive_mutex> lock();

 private:
  friend class sql_transaction;

  int open(const std::string& name, bool is_file);
  int close_locked();

  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, std::unique_ptr<sqlite_stmt>> cache_;
  // Guards the handle and the cache, and serialises every use of the connection.
  std::recursive_mutex mutex_;
};

}  // namespace qor

#endif  // QOR_SQLITEDB_H_
