#ifndef QOR_APP_SESSION_H_
#define QOR_APP_SESSION_H_

#include <memory>
#include <string>

#include "bytes.h"
#include "cloud/session.h"
#include "cloud/user.h"
#include "core/settings/settings.h"
#include "core/settings/user_settings.h"

// The application's session: the login state of the base class, the installation's
// `Settings` and the current user's entry in them. A login selects (and if needed creates)
// the user's entry; a logout returns to a default entry that is never written.
//
// The login and logout hooks run on whichever thread logs in or out; they take the settings
// lock. See settings.h for which threads may use the references handed out here.
class Session : public qor::session {
 public:
  Session();
  ~Session() override;

  std::shared_ptr<qor::user> create_user(const std::string& username,
                                         const std::string& display_username,
                                         const std::string& password,
                                         const qor::bytes& key) override;
  void destroy_user() override;

  Settings& GetSettings() { return settings_; }
  // The current user's entry, or the default entry while nobody is logged in. GUI thread.
  UserSettings& GetUserSettings();
  // A copy of the same entry, for any thread.
  UserSettings CopyUserSettings() const;

 private:
  Settings settings_;
  UserSettings default_user_settings_;
  // Into the settings' user map; null while nobody is logged in. Guarded by the settings lock.
  UserSettings* current_user_settings_ = nullptr;
};

#endif  // QOR_APP_SESSION_H_
