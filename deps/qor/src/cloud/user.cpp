/*
 * Holds one account's names, password, file key and quota, and clamps the quota arithmetic so that
 * no unsigned figure wraps below zero or past its maximum. The calculating methods first copy the
 * atomic figures into locals, so that the test and the result of one call rest on the same
 * numbers.
 */
#include "cloud/user.h"

#include <fmt/format.h>
#include <openssl/crypto.h>

namespace qor {

user::user(const std::string& username, const std::string& display_username,
           const std::string& password, const qor::bytes& key)
    : username_(username), display_username_(display_username), password_(password), key_(key) {}

user::~user() {
  // The password stays in memory for re-login only; do not leave it behind in freed memory.
  if (!password_.empty()) OPENSSL_cleanse(&password_[0], password_.size());
}

void user::set_quota(uint64_t total, uint64_t used) {
  total_space_ = total;
  used_space_ = used;
}

void user::add_used_space(uint64_t n) {
  const uint64_t total = total_space_;
  const uint64_t used = used_space_;
  // Testing `used > total - n` avoids forming a sum that could overflow, and `n > total` comes
  // first so that the subtraction cannot wrap. With total 100 and used 90, adding 5 gives 95 and
  // adding 20 gives 100.
  used_space_ = (n > total || used > total - n) ? total : used + n;
}

void user::remove_used_space(uint64_t n) {
  const uint64_t used = used_space_;
  used_space_ = n >= used ? 0 : used - n;
}

void user::set_reserved_space(uint64_t reserved) {
  const uint64_t total = total_space_;
  reserved_space_ = reserved < total ? reserved : total;
}

uint64_t user::get_user_total_space() const {
  const uint64_t total = total_space_;
  const uint64_t reserved = reserved_space_;
  // set_quota() leaves the reserved figure alone, so a later, smaller total can fall below it.
  return total < reserved ? 0 : total - reserved;
}

uint64_t user::get_user_used_space() const {
  const uint64_t used = used_space_;
  const uint64_t reserved = reserved_space_;
  return used < reserved ? 0 : used - reserved;
}

std::string user::get_quota_info() const {
  return fmt::format("{} used space, {} total space, {} reserved space", used_space_.load(),
                     total_space_.load(), reserved_space_.load());
}

}  // namespace qor
