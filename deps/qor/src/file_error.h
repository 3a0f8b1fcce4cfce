#ifndef QOR_FILE_ERROR_H_
#define QOR_FILE_ERROR_H_

#include <stdexcept>
#include <string>

namespace qor {

class file_error : public std::runtime_error {
 public:
  explicit file_error(const std::string& message) : std::runtime_error(message) {}
  explicit file_error(const char* message) : std::runtime_error(message) {}
};

// Raised when a write fails for lack of space.
class disk_full_error : public file_error {
 public:
  explicit disk_full_error(const std::string& message) : file_error(message) {}
  explicit disk_full_error(const char* message) : file_error(message) {}
};

// Raised when a file read for an upload changed while it was read: what was sent would mix two
// versions of it.
class file_changed_error : public file_error {
 public:
  explicit file_changed_error(const std::string& message) : file_error(message) {}
};

}  // namespace qor

#endif  // QOR_FILE_ERROR_H_
