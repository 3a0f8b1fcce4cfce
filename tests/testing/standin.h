#ifndef TESTING_STANDIN_H_
#define TESTING_STANDIN_H_

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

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

  // Test controls of the session routes (tests/standin/routes_session.py). Each throws
  // std::runtime_error when the service refuses the request.
  // Adds or replaces an account; returns the base64 text of its key, which stays the same.
  std::string add_account(const std::string& user, const std::string& password);
  // An operation's reply mode ("code:-503", "status:500", "nonjson", ... or "normal"), or
  // "refuse_relogin" "1"/"0"; with `times` > 0 the mode lasts for that many requests.
  void set_switch(const std::string& name, const std::string& value, int times = 0);
  // Every live session expires now: its id is answered with {"code":-403}.
  void expire_sessions();
  // POSTs `fields` to /_control/<what> and returns the JSON reply text.
  std::string control(const std::string& what,
                      const std::vector<std::pair<std::string, std::string>>& fields = {});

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
