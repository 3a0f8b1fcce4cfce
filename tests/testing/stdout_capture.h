#ifndef TESTING_STDOUT_CAPTURE_H_
#define TESTING_STDOUT_CAPTURE_H_

#include <string>

namespace testing_support {

// Sends the process's standard output (file descriptor 1, so C and C++ streams alike) into a
// temporary file while the object lives; text() reads what arrived so far.
class stdout_capture {
 public:
  stdout_capture();
  ~stdout_capture();
  stdout_capture(const stdout_capture&) = delete;
  stdout_capture& operator=(const stdout_capture&) = delete;

  std::string text() const;
  // How often `line` arrived as a whole line.
  int count(const std::string& line) const;

 private:
  int saved_ = -1;
  int file_ = -1;
};

}  // namespace testing_support

#endif  // TESTING_STDOUT_CAPTURE_H_
