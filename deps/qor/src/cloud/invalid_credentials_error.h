#ifndef QOR_CLOUD_INVALID_CREDENTIALS_ERROR_H_
#define QOR_CLOUD_INVALID_CREDENTIALS_ERROR_H_

#include <stdexcept>
#include <string>

namespace qor {

// The service refused a login: "Login failed with code: {}". A locked account is the derived
// `qor::account_locked_error`, so every handler of this one also takes it.
class invalid_credentials_error : public std::runtime_error {
 public:
  explicit invalid_credentials_error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace qor

#endif  // QOR_CLOUD_INVALID_CREDENTIALS_ERROR_H_
