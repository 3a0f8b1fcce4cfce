/*
 * Moves one lock and one statement pointer between leases, so that a single lease ends up
 * rewinding the statement and then unlocking the connection.
 */
#include "stmt_lease.h"

#include <utility>

namespace qor {

stmt_lease::stmt_lease(std::unique_lock<std::recursive_mutex> lock, sqlite_stmt* stmt)
    : lock_(std::move(lock)), stmt_(stmt) {}

stmt_lease::~stmt_lease() { release(); }

stmt_lease::stmt_lease(stmt_lease&& other) noexcept
    : lock_(std::move(other.lock_)), stmt_(std::exchange(other.stmt_, nullptr)) {}

stmt_lease& stmt_lease::operator=(stmt_lease&& other) noexcept {
  if (this != &other) {
    // What this lease held must go first, because overwriting stmt_ would leave the old statement
    // without its reset.
    release();
    lock_ = std::move(other.lock_);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

void stmt_lease::release() {
  // Reset before unlocking: the next user must find the statement rewound.
  if (stmt_ != nullptr) stmt_->reset();
  stmt_ = nullptr;
  if (lock_.owns_lock()) lock_.unlock();
}

}  // namespace qor
