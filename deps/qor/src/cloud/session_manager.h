#ifndef QOR_CLOUD_SESSION_MANAGER_H_
#define QOR_CLOUD_SESSION_MANAGER_H_

#include <exception>
#include <functional>
#include <string>

#include "cloud/session_state.h"
#include "rx/subject.h"

namespace qor {

// Keeps the user's session with the service alive for the whole run: logs in and out in the
// background, relogs after an expired session, waits out lost connections and publishes every
// change on its state stream, on the thread that caused it.
class session_manager {
 public:
  virtual ~session_manager() = default;

  // Returns at once; the login runs on the pool. Exactly one of the callbacks runs, on the
  // pool worker, unless a later login, logout or terminate_requests cancels this one first.
  // Both must be non-empty.
  virtual void login(const std::string& user, const std::string& password,
                     const std::function<void(std::exception_ptr)>& on_error,
                     const std::function<void()>& on_done) = 0;
  // Returns at once; the logout runs on the pool and always ends with `logged_out`.
  virtual void logout() = 0;
  // Synchronous logout for the end of the program; publishes nothing.
  virtual void silent_logout() = 0;
  // Cancels the manager's running requests and stops the pinger.
  virtual void terminate_requests() = 0;
  virtual rx::subjects::subject<session_state>& on_state_change() = 0;
};

}  // namespace qor

#endif  // QOR_CLOUD_SESSION_MANAGER_H_
