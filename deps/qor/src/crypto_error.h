#ifndef QOR_CRYPTO_ERROR_H_
#define QOR_CRYPTO_ERROR_H_

#include <stdexcept>
#include <string>

namespace qor {

// A tag check or a decryption failed, or an engine was asked for a message it cannot make.
class crypto_error : public std::runtime_error {
 public:
  explicit crypto_error(const std::string& message) : std::runtime_error(message) {}
  explicit crypto_error(const char* message) : std::runtime_error(message) {}
};

}  // namespace qor

#endif  // QOR_CRYPTO_ERROR_H_
