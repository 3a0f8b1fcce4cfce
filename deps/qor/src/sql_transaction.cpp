#include "sql_transaction.h"

#include <sqlite3.h>

#include "log.h"
#include "sqlitedb.h"

namespace qor {

namespace {

// SQLite matches a savepoint name with the innermost one of that name, so one name serves every
// nesting depth.
constexpr const char* SAVEPOINT = "SAVEPOINT qor_nested";
constexpr const char* RELEASE = "RELEASE qor_nested";
constexpr const char* ROLLBACK_NESTED = "ROLLBACK TO qor_nested; RELEASE qor_nested";
// IMMEDIATE: a deferred transaction that reads first could not take the write lock later when
// the other connection has committed meanwhile, and the busy timeout would not help.
constexpr const char* BEGIN = "BEGIN IMMEDIATE TRANSACTION";
constexpr const char* COMMIT = "END TRANSACTION";
constexpr const char* ROLLBACK = "ROLLBACK";

}  // namespace

sql_transaction::sql_transaction(sqlitedb& db) : db_(db), lock_(db.lock()) {
  if (db_.db_ == nullptr) {
    begin_result_ = SQLITE_MISUSE;
    return;
  }
  nested_ = sqlite3_get_autocommit(db_.db_) == 0;
  begin_result_ = db_.exec(nested_ ? SAVEPOINT : BEGIN);
  active_ = begin_result_ == SQLITE_OK;
  if (!active_) QOR_LOG_ERROR("Cannot begin a transaction: {}", db_.get_error());
}

sql_transaction::~sql_transaction() {
  if (active_) rollback();
}

int sql_transaction::commit() {
  if (!active_) {
    finish();
    return begin_result_;
  }
  if (db_.db_ == nullptr) {  // closed under the guard by its own thread
    finish();
    return SQLITE_MISUSE;
  }
  int rc = db_.exec(nested_ ? RELEASE : COMMIT);
  if (rc == SQLITE_OK) {
    finish();
    return rc;
  }
  QOR_LOG_ERROR("Cannot commit a transaction: {}", db_.get_error());
  // A busy commit leaves the transaction open for a retry or a rollback; after an error that
  // made SQLite roll back on its own there is nothing left to end.
  if (!nested_ && sqlite3_get_autocommit(db_.db_) != 0) finish();
  return rc;
}

int sql_transaction::rollback() {
  if (!active_) {
    finish();
    return begin_result_;
  }
  if (db_.db_ == nullptr) {  // closed under the guard by its own thread
    finish();
    return SQLITE_MISUSE;
  }
  int rc = SQLITE_OK;
  // SQLite may already have rolled the whole transaction back after an I/O or full-disk error.
  if (nested_ || sqlite3_get_autocommit(db_.db_) == 0)
    rc = db_.exec(nested_ ? ROLLBACK_NESTED : ROLLBACK);
  if (rc != SQLITE_OK) QOR_LOG_ERROR("Cannot roll back a transaction: {}", db_.get_error());
  finish();
  return rc;
}

void sql_transaction::finish() {
  active_ = false;
  if (lock_.owns_lock()) lock_.unlock();
}

}  // namespace qor
