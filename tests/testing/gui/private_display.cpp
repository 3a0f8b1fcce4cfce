#include "testing/gui/private_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

namespace testing_support {
namespace {

constexpr const char* kServer = "/usr/bin/Xvfb";

// Reads the display number Xvfb writes once it accepts connections; "" when it never does.
std::string read_display_number(int fd, std::chrono::milliseconds limit) {
  std::string number;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    char c;
    const ssize_t got = ::read(fd, &c, 1);
    if (got <= 0) return "";
    if (c == '\n') return number;
    number.push_back(c);
  }
  return "";
}

}  // namespace

private_display::private_display() {
  const char* choice = std::getenv("TAVRENHOLT_TEST_DISPLAY");
  if (choice != nullptr && std::strcmp(choice, "shared") == 0) return;
  if (::access(kServer, X_OK) != 0) return;
  start();
}

void private_display::start() {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return;
  }
  if (child == 0) {
    // The server goes with the test program, however that ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(1);
    ::dup2(pipe_fds[1], 3);  // dup2 clears close-on-exec on the copy
    const int quiet = ::open("/dev/null", O_WRONLY);
    if (quiet >= 0) {
      ::dup2(quiet, 1);
      ::dup2(quiet, 2);
    }
    ::execl(kServer, kServer, "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
            "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  const std::string number = read_display_number(pipe_fds[0], std::chrono::seconds(20));
  ::close(pipe_fds[0]);
  if (number.empty()) {
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    return;
  }
  server_ = child;
  name_ = ":" + number;
  ::setenv("DISPLAY", name_.c_str(), 1);
}

private_display::~private_display() {
  if (server_ <= 0) return;
  ::kill(server_, SIGTERM);
  // A server that does not end within seconds is killed, so no test waits on it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (::waitpid(server_, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= end) {
      ::kill(server_, SIGKILL);
      ::waitpid(server_, nullptr, 0);
      return;
    }
    ::usleep(10 * 1000);
  }
}

}  // namespace testing_support
