#ifndef TESTING_STANDIN_H_
#define TESTING_STANDIN_H_

#include <sys/types.h>

#include <memory>
#include <string>

namespace testing_support {

class temp_dir;

// The local HTTPS stand-in of the cloud service (tests/standin/standin.py),
// running as a child process for as long as this object lives. Its
// certificate is issued by a CA made at start-up; pass ca_file() to the
// client so TLS verification stays on.
class standin_service {
 public:
  // Starts the service and waits for it to report its port; throws
  // std::runtime_error with the service's error output when it cannot start.
  standin_service();
  // Stops the service and reaps it.
  ~standin_service();
  standin_service(const standin_service&) = delete;
  standin_service& operator=(const standin_service&) = delete;

  int port() const { return port_; }
  // "https://127.0.0.1:<port>/"
  std::string base_url() const;
  // base_url() followed by `path`, whose leading slash is optional.
  std::string url(const std::string& path) const;
  const std::string& ca_file() const { return ca_file_; }
  // Where the service keeps what it received.
  const std::string& data_dir() const { return data_dir_; }
  pid_t pid() const { return pid_; }

 private:
  void read_ready_line();
  std::string error_output() const;
  void stop();

  std::unique_ptr<temp_dir> dir_;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int port_ = 0;
  std::string ca_file_;
  std::string data_dir_;
};

}  // namespace testing_support

#endif  // TESTING_STANDIN_H_
