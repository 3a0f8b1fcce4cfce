#ifndef QOR_CLOUD_USER_H_
#define QOR_CLOUD_USER_H_

#include <atomic>
#include <cstdint>
#include <string>

#include "bytes.h"

namespace qor {

// One account: names, the password kept for automatic re-login, the file key and the quota.
// Names and key never change after construction; the quota figures are atomic because the
// upload thread, the cache refresh and the GUI read and write them at once.
class user {
 public:
  user(const std::string& username, const std::string& display_username,
       const std::string& password, const qor::bytes& key);
  ~user();
  user(const user&) = delete;
  user& operator=(const user&) = delete;

  void set_quota(uint64_t total, uint64_t used);
  // Clamped: used space never passes the total and never drops below 0.
  void add_used_space(uint64_t n);
  void remove_used_space(uint64_t n);
  void set_reserved_space(uint64_t reserved);

  uint64_t get_total_space() const { return total_space_; }
  uint64_t get_used_space() const { return used_space_; }
  uint64_t get_reserved_space() const { return reserved_space_; }
  uint64_t get_user_total_space() const;
  uint64_t get_user_used_space() const;
  std::string get_quota_info() const;

  std::string get_username() const { return username_; }
  std::string get_display_username() const { return display_username_; }
  std::string get_password() const { return password_; }
  const qor::bytes& get_key() const { return key_; }

 private:
  const std::string username_;
  const std::string display_username_;
  std::string password_;
  const qor::bytes key_;
  std::atomic<uint64_t> total_space_{0};
  std::atomic<uint64_t> used_space_{0};
  std::atomic<uint64_t> reserved_space_{0};
};

}  // namespace qor

#endif  // QOR_CLOUD_USER_H_
