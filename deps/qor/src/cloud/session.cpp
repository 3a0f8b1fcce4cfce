/*
 * Keeps the login state behind one mutex and builds cloud paths from the current user's name.
 * Users are replaced, not changed in place here: callers get a shared pointer copied under the
 * lock and can go on using it after a relogin or logout. Path building takes such a snapshot for
 * each path, so a path built after a logout starts with the guest's name.
 */
#include "cloud/session.h"

#include <fmt/format.h>

#include "string_utils.h"

#ifndef QOR_GUEST_KEY_BASE64
#error "QOR_GUEST_KEY_BASE64 must be supplied by the build configuration"
#endif

namespace qor {

namespace {

std::shared_ptr<qor::user> make_guest() {
  return std::make_shared<qor::user>("guest", "guest", "", qor::bytes(QOR_GUEST_KEY_BASE64));
}

}  // namespace

// The guest is made once and never replaced, so `get_user` has something to return from the start
// and after each logout.
session::session() : guest_user_(make_guest()) {}

session::~session() = default;

std::string session::get_id() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return id_;
}

void session::set_id(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  id_ = id;
}

std::shared_ptr<qor::user> session::create_user(const std::string& username,
                                                const std::string& display_username,
                                                const std::string& password,
                                                const qor::bytes& key) {
  // Made before the lock is taken: the mutex is held only for the swap, and if this throws the
  // current user stays.
  auto made = std::make_shared<qor::user>(username, display_username, password, key);
  std::shared_ptr<qor::user> previous;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    previous.swap(current_user_);
    current_user_ = made;
  }
  return made;  // `previous` goes here, outside the lock, unless a transfer still holds it
}

void session::destroy_user() {
  // Declared before the lock on purpose: locals are destroyed in reverse order, so the mutex is
  // released before the old user may be destroyed.
  std::shared_ptr<qor::user> previous;
  std::lock_guard<std::mutex> lock(mutex_);
  previous.swap(current_user_);
}

std::shared_ptr<qor::user> session::get_user() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The pointer is copied while the lock is held, so a concurrent replacement cannot free the user
  // under the caller.
  return current_user_ ? current_user_ : guest_user_;
}

bool session::is_logged_in() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_user_ != nullptr;
}

void session::set_version_info(bool version_ok, bool force_update, const std::string& version_from,
                               const std::string& update_sha512) {
  // The flags are atomics because their getters read them without the mutex; the two strings need
  // it.
  version_ok_ = version_ok;
  force_update_ = force_update;
  std::lock_guard<std::mutex> lock(mutex_);
  version_from_ = version_from;
  update_sha512_ = update_sha512;
}

std::string session::get_version_from() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return version_from_;
}

std::string session::get_updater_sha512() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return update_sha512_;
}

// No '/' is put before the local path, which must bring its own: "ann", "pc" and "/home/a.txt"
// give "ann/pc/home/a.txt".
qor::path session::make_cloud_path(const std::string& device, const qor::path& local) const {
  return qor::path(
      fmt::format("{}/{}{}", get_user()->get_username(), device, local.get_unix_path_u8()));
}

qor::path session::make_cloud_path(const std::string& device, const std::string& label,
                                   const qor::path& local) const {
  return qor::path(fmt::format("{}/{}/{}{}", get_user()->get_username(), device, label,
                               local.get_unix_path_u8()));
}

// The extra "._backups_" component moves the label from third to fourth place, which is why the
// two replace functions below count differently.
qor::path session::make_backup_cloud_path(const std::string& device, const std::string& label,
                                          const qor::path& local) const {
  return qor::path(fmt::format("{}/._backups_/{}/{}{}", get_user()->get_username(), device, label,
                               local.get_unix_path_u8()));
}

// The overloads taking a `fs` ignore it and give the same path as those without.
qor::path session::make_cloud_path(qor::fs&, const std::string& device,
                                   const qor::path& local) const {
  return make_cloud_path(device, local);
}

qor::path session::make_cloud_path(qor::fs&, const std::string& device, const std::string& label,
                                   const qor::path& local) const {
  return make_cloud_path(device, label, local);
}

qor::path session::make_backup_cloud_path(qor::fs&, const std::string& device,
                                          const std::string& label, const qor::path& local) const {
  return make_backup_cloud_path(device, label, local);
}

// Keeps what is before the second '/' and after the third: "ann/pc/old/a.txt" with "new" gives
// "ann/pc/new/a.txt". The path needs at least three '/'.
qor::path session::replace_cloud_path_label(const qor::path& cloud_path, const std::string& label) {
  const std::string& text = cloud_path.str();
  return qor::path(
      fmt::format("{}/{}/{}", qor::before_nth(text, '/', 2), label, qor::after_nth(text, '/', 3)));
}

// The same one component further on: "ann/._backups_/pc/old/a.txt" with "new" gives
// "ann/._backups_/pc/new/a.txt".
qor::path session::replace_backup_cloud_path_label(const qor::path& cloud_path,
                                                   const std::string& label) {
  const std::string& text = cloud_path.str();
  return qor::path(
      fmt::format("{}/{}/{}", qor::before_nth(text, '/', 3), label, qor::after_nth(text, '/', 4)));
}

}  // namespace qor
