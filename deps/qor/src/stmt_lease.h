#ifndef QOR_STMT_LEASE_H_
#define QOR_STMT_LEASE_H_

#include <cstddef>
#include <mutex>

#include "sqlite_stmt.h"

namespace qor {

// What `sqlitedb::prepare` hands out: a cached statement together with the connection's lock.
// While the lease lives no other thread can use the connection, so binds, steps and resets of
// one user never interleave with another's, and no statement of another thread slips into a
// transaction this thread has open. When the lease goes it resets the statement and unlocks.
//
// A failed prepare gives a null lease. It still holds the lock, so the connection's error text
// stays the one of this failure until the lease goes.
//
// Keep a lease for one operation only, and never prepare the same SQL text again while its lease
// is alive on the same thread: both would share one statement, and the inner prepare would reset
// the outer step loop.
class stmt_lease {
 public:
  stmt_lease() = default;
  stmt_lease(std::unique_lock<std::recursive_mutex> lock, sqlite_stmt* stmt);
  ~stmt_lease();
  stmt_lease(stmt_lease&& other) noexcept;
  stmt_lease& operator=(stmt_lease&& other) noexcept;
  stmt_lease(const stmt_lease&) = delete;
  stmt_lease& operator=(const stmt_lease&) = delete;

  sqlite_stmt* get() const { return stmt_; }
  sqlite_stmt* operator->() const { return stmt_; }
  sqlite_stmt& operator*() const { return *stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }
  bool operator==(std::nullptr_t) const { return stmt_ == nullptr; }
  bool operator!=(std::nullptr_t) const { return stmt_ != nullptr; }

 private:
  void release();

  std::unique_lock<std::recursive_mutex> lock_;
  sqlite_stmt* stmt_ = nullptr;
};

}  // namespace qor

#endif  // QOR_STMT_LEASE_H_
