#ifndef APP_LOGIN_NAME_TRACKER_H_
#define APP_LOGIN_NAME_TRACKER_H_

#include <mutex>
#include <string>

#include "cloud/session_manager.h"

// The session manager as the login window and the automatic login see it, remembering the name
// each login was started with. The service may answer a display name, and even a user name,
// that differ from what was typed; only the typed name is sure to be accepted again, so it is
// the one remembered for the next automatic login. Any thread.
class LoginNameTracker : public qor::session_manager {
 public:
  explicit LoginNameTracker(qor::session_manager& inner) : inner_(inner) {}

  void login(const std::string& user, const std::string& password,
             const std::function<void(std::exception_ptr)>& on_error,
             const std::function<void()>& on_done) override;
  void logout() override { inner_.logout(); }
  void silent_logout() override { inner_.silent_logout(); }
  void terminate_requests() override { inner_.terminate_requests(); }
  rx::subjects::subject<qor::session_state>& on_state_change() override {
    return inner_.on_state_change();
  }

  // The name of the latest login started. A login superseded by a later one publishes nothing,
  // so at `logged_in` this is the name that logged in.
  std::string last_login_name() const;

 private:
  qor::session_manager& inner_;
  mutable std::mutex mutex_;
  std::string last_login_name_;
};

#endif  // APP_LOGIN_NAME_TRACKER_H_
