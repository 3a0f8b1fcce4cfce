#ifndef QOR_CLOUD_SESSION_API_H_
#define QOR_CLOUD_SESSION_API_H_

#include <string>

namespace qor {

// Login, keep-alive and logout against the service. Every call is one blocking request on the
// caller's thread, cancellable through that thread's cancel flag; failures are exceptions.
class session_api {
 public:
  // Fills the session with the id, the new user and the update information. Throws
  // `qor::invalid_credentials_error`, `qor::account_locked_error`,
  // `qor::service_unavailable_error`, `qor::json_error` (malformed reply; the session is left as
  // it was) or `qor::http_error` (transport).
  virtual void login(const std::string& user, const std::string& password, int app_version,
                     bool backup) = 0;
  // Intercepted; throws std::logic_error "Request failed with code: {}" on a non-200 code. A
  // reply without a usable code counts as success.
  virtual void ping() = 0;
  // As ping, but not intercepted.
  virtual void logout() = 0;
  // The same for the session `session_id`, which the request names itself: the client need not
  // inject that session's header any more, and must not inject another's.
  virtual void logout(const std::string& session_id) = 0;
  virtual ~session_api() = default;
};

}  // namespace qor

#endif  // QOR_CLOUD_SESSION_API_H_
