#ifndef QOR_CLOUD_ACCOUNT_LOCKED_ERROR_H_
#define QOR_CLOUD_ACCOUNT_LOCKED_ERROR_H_

#include <string>

#include "cloud/invalid_credentials_error.h"

namespace qor {

// Login reply code -26; the message is the reply's "description" (empty when absent).
class account_locked_error : public invalid_credentials_error {
 public:
  explicit account_locked_error(const std::string& message) : invalid_credentials_error(message) {}
};

}  // namespace qor

#endif  // QOR_CLOUD_ACCOUNT_LOCKED_ERROR_H_
