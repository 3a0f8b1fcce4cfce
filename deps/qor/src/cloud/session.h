#ifndef QOR_CLOUD_SESSION_H_
#define QOR_CLOUD_SESSION_H_

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "bytes.h"
#include "cloud/user.h"
#include "path.h"

namespace qor {

class fs;

// The login state: session id, the current user (or the guest user while nobody is logged in),
// the update information of the login reply and the offline flag; it also builds cloud paths.
//
// Users are handed out as shared snapshots: a relogin on any thread replaces the current user
// and a logout drops it while transfers may still hold the old one, which then stays alive
// until they let it go.
class session {
 public:
  session();
  virtual ~session();
  session(const session&) = delete;
  session& operator=(const session&) = delete;

  std::string get_id() const;
  void set_id(const std::string& id);

  // Makes a new current user, replacing the previous one, and returns it.
  virtual std::shared_ptr<qor::user> create_user(const std::string& username,
                                                 const std::string& display_username,
                                                 const std::string& password,
                                                 const qor::bytes& key);
  // Drops the current user; the guest user is current again.
  virtual void destroy_user();

  // The current user, or the guest user when there is none; never null.
  std::shared_ptr<qor::user> get_user() const;
  bool is_logged_in() const;

  void set_version_info(bool version_ok, bool force_update, const std::string& version_from,
                        const std::string& update_sha512);
  bool is_version_ok() const { return version_ok_; }
  bool is_force_update() const { return force_update_; }
  bool is_offline() const { return offline_; }
  void set_offline(bool offline) { offline_ = offline; }
  std::string get_version_from() const;
  std::string get_updater_sha512() const;

  // "{user}/{device}{unix local path}"
  qor::path make_cloud_path(const std::string& device, const qor::path& local) const;
  // "{user}/{device}/{label}{unix local path}"
  qor::path make_cloud_path(const std::string& device, const std::string& label,
                            const qor::path& local) const;
  // "{user}/._backups_/{device}/{label}{unix local path}"
  qor::path make_backup_cloud_path(const std::string& device, const std::string& label,
                                   const qor::path& local) const;
  qor::path make_cloud_path(qor::fs&, const std::string& device, const qor::path& local) const;
  qor::path make_cloud_path(qor::fs&, const std::string& device, const std::string& label,
                            const qor::path& local) const;
  qor::path make_backup_cloud_path(qor::fs&, const std::string& device, const std::string& label,
                                   const qor::path& local) const;

  // Replaces the third component of a cloud path with `label`.
  static qor::path replace_cloud_path_label(const qor::path& cloud_path, const std::string& label);
  // Replaces the fourth component of a backup cloud path with `label`.
  static qor::path replace_backup_cloud_path_label(const qor::path& cloud_path,
                                                   const std::string& label);

 private:
  mutable std::mutex mutex_;
  std::string id_;
  std::shared_ptr<qor::user> current_user_;
  const std::shared_ptr<qor::user> guest_user_;
  std::string version_from_;
  std::string update_sha512_;
  std::atomic<bool> force_update_{false};
  std::atomic<bool> version_ok_{true};
  std::atomic<bool> offline_{false};
};

}  // namespace qor

#endif  // QOR_CLOUD_SESSION_H_
