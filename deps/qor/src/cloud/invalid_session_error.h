#ifndef QOR_CLOUD_INVALID_SESSION_ERROR_H_
#define QOR_CLOUD_INVALID_SESSION_ERROR_H_

#include <stdexcept>
#include <string>

namespace qor {

// Declared for a session the service no longer accepts; nothing throws it today.
class invalid_session_error : public std::runtime_error {
 public:
  explicit invalid_session_error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace qor

#endif  // QOR_CLOUD_INVALID_SESSION_ERROR_H_
