/*
 * Points descriptor 1 at a temporary file and puts the saved descriptor back on destruction. Both
 * stream buffers are flushed before each switch and each read, so text lands on the side where it
 * was written.
 */
#include "testing/stdout_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

stdout_capture::stdout_capture() {
  std::fflush(stdout);
  std::cout.flush();
  char name[] = "/tmp/stdout_capture_XXXXXX";
  file_ = mkstemp(name);
  if (file_ < 0) throw std::runtime_error("stdout_capture: cannot make a file");
  // The nameless file lives on until its last descriptor closes.
  unlink(name);
  saved_ = dup(STDOUT_FILENO);
  dup2(file_, STDOUT_FILENO);
}

stdout_capture::~stdout_capture() {
  std::fflush(stdout);
  std::cout.flush();
  dup2(saved_, STDOUT_FILENO);
  close(saved_);
  close(file_);
}

std::string stdout_capture::text() const {
  std::fflush(stdout);
  std::cout.flush();
  std::string content;
  char buffer[4096];
  for (off_t offset = 0;;) {
    // The descriptors share one file offset; pread leaves it alone, so later output still goes to
    // the end.
    const ssize_t n = pread(file_, buffer, sizeof(buffer), offset);
    if (n <= 0) break;
    content.append(buffer, static_cast<size_t>(n));
    offset += n;
  }
  return content;
}

int stdout_capture::count(const std::string& line) const {
  std::istringstream lines(text());
  int found = 0;
  for (std::string each; std::getline(lines, each);) {
    if (each == line) ++found;
  }
  return found;
}

}  // namespace testing_support
