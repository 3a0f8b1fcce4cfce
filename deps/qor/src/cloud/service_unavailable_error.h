#ifndef QOR_CLOUD_SERVICE_UNAVAILABLE_ERROR_H_
#define QOR_CLOUD_SERVICE_UNAVAILABLE_ERROR_H_

#include <stdexcept>
#include <string>

namespace qor {

// Login reply code -503: "Service is unavailable error code: {}".
class service_unavailable_error : public std::runtime_error {
 public:
  explicit service_unavailable_error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace qor

#endif  // QOR_CLOUD_SERVICE_UNAVAILABLE_ERROR_H_
