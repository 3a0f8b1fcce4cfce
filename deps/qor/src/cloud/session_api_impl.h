#ifndef QOR_CLOUD_SESSION_API_IMPL_H_
#define QOR_CLOUD_SESSION_API_IMPL_H_

#include <string>

#include "cloud/session_api.h"
#include "http.h"

namespace qor {

class session;

// The session API over the shared HTTP client. Stateless apart from its references: every
// login result goes into the session.
class session_api_impl : public session_api {
 public:
  // `base_url` is the service origin without a trailing slash.
  session_api_impl(qor::session& session, qor::http& http, const std::string& base_url);
  session_api_impl(const session_api_impl&) = delete;
  session_api_impl& operator=(const session_api_impl&) = delete;

  void login(const std::string& user, const std::string& password, int app_version,
             bool backup) override;
  void ping() override;
  void logout() override;
  void logout(const std::string& session_id) override;
  ~session_api_impl() override;
  // Intercepted; the reply is read as for ping(). The application never calls it.
  virtual void change_password(const std::string& old_password, const std::string& new_password,
                               const std::string& confirm);

 private:
  // POSTs `fields` and raises std::logic_error on a usable reply code other than 200.
  void post_checked(const char* api_path, const http_fields& fields, bool no_intercept,
                    const http_fields& headers = {});
  std::string url(const char* api_path) const;

  qor::session& session_;
  qor::http& http_;
  const std::string base_url_;
};

}  // namespace qor

#endif  // QOR_CLOUD_SESSION_API_IMPL_H_
