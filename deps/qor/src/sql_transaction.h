#ifndef QOR_SQL_TRANSACTION_H_
#define QOR_SQL_TRANSACTION_H_

#include <mutex>

namespace qor {

class sqlitedb;

// A transaction on one connection that belongs to the thread that opened it: the guard holds the
// connection's lock from begin until `commit` or `rollback`, so no other thread's statement joins
// it, and no other thread's "END" or "ROLLBACK" decides its fate. A guard destroyed without
// either rolls back.
//
// The transaction takes the write lock at begin, waiting up to the busy timeout for the other
// connection on the file. A guard opened while this thread already has a transaction open on the
// connection becomes a savepoint inside it: its commit keeps its work for the outer transaction
// to decide, its rollback undoes only its own work.
//
// Failures are logged with the connection's error text. When the begin fails the guard still
// holds the lock, and the statements that follow run outside a transaction.
class sql_transaction {
 public:
  explicit sql_transaction(sqlitedb& db);
  ~sql_transaction();
  sql_transaction(const sql_transaction&) = delete;
  sql_transaction& operator=(const sql_transaction&) = delete;

  // Each returns the SQLite result code and, unless a commit fails while the transaction stays
  // open, releases the lock. On an ended or never begun transaction they return what the
  // begin returned and do nothing.
  int commit();
  int rollback();

  // Begun and not yet ended.
  bool active() const { return active_; }

 private:
  void finish();

  sqlitedb& db_;
  std::unique_lock<std::recursive_mutex> lock_;
  bool nested_ = false;
  bool active_ = false;
  int begin_result_ = 0;
};

}  // namespace qor

#endif  // QOR_SQL_TRANSACTION_H_
