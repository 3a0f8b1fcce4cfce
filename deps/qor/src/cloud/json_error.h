#ifndef QOR_CLOUD_JSON_ERROR_H_
#define QOR_CLOUD_JSON_ERROR_H_

#include <stdexcept>
#include <string>

namespace qor {

// A reply or text needed as JSON is not JSON, or lacks a required member of the right kind.
class json_error : public std::runtime_error {
 public:
  explicit json_error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace qor

#endif  // QOR_CLOUD_JSON_ERROR_H_
