#ifndef QOR_HTTP_ERROR_H_
#define QOR_HTTP_ERROR_H_

#include <stdexcept>
#include <string>

namespace qor {

// A failed transfer. For errors raised by the HTTP client the code is the transfer library's
// result code; 42 means the transfer was cancelled through the calling thread's cancel flag and
// is a quiet stop for every caller.
class http_error : public std::runtime_error {
 public:
  http_error(const std::string& message, int code) : std::runtime_error(message), code_(code) {}

  int get_code() const { return code_; }

 private:
  int code_;
};

}  // namespace qor

#endif  // QOR_HTTP_ERROR_H_
