/*
 * Runs a Python HTTPS service as a child process and drives it for tests. The constructor spawns
 * it with pipes on stdin and stdout and a log file on stderr, then waits for one JSON line that
 * supplies the port, CA file and data folder. Requests are built from those values, so none can be
 * sent before that line is read. Account, switch and session calls go through control(), a POST
 * that verifies TLS against that CA. stop() ends and reaps the child, from the destructor or after
 * a failed start.
 */
#include "testing/standin.h"

#include <curl/curl.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <rapidjson/document.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "testing/temp_dir.h"

#ifndef TAVRENHOLT_STANDIN_SCRIPT
#error "TAVRENHOLT_STANDIN_SCRIPT must name tests/standin/standin.py"
#endif

extern char** environ;

namespace testing_support {

namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr std::chrono::seconds kStartTimeout{30};
constexpr std::chrono::seconds kStopTimeout{10};

// Closes both ends of a pipe on scope exit unless released.
struct pipe_pair {
  int fds[2] = {-1, -1};
  ~pipe_pair() {
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
  // Hands the descriptor to the caller, who must close it; the -1 makes the destructor pass over
  // it.
  int release(int end) {
    int fd = fds[end];
    fds[end] = -1;
    return fd;
  }
};

void make_pipe(pipe_pair& pipe) {
  // Close-on-exec keeps the original descriptors out of the child. If it inherited the write end
  // of its own stdin, it would never see that stdin close.
  if (pipe2(pipe.fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
}

// Waits for `pid` to end within `timeout`; true when it was reaped.
bool wait_for_exit(pid_t pid, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    // 0 means still running. An error other than EINTR, such as ECHILD, also counts as ended,
    // since there is nothing left to wait for.
    if (done == pid || (done < 0 && errno != EINTR)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

size_t append_reply(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  // curl treats any count other than the one it passed in as a write error and aborts the
  // transfer.
  return size * count;
}

}  // namespace

standin_service::standin_service() : dir_(std::make_unique<temp_dir>()) {
  data_dir_ = dir_->file("data");
  const std::string log_file = dir_->file("standin.log");

  pipe_pair in;
  pipe_pair out;
  make_pipe(in);
  make_pipe(out);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copy, so descriptors 0 and 1 survive the exec while the
  // originals close.
  posix_spawn_file_actions_adddup2(&actions, in.fds[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out.fds[1], 1);
  // A file rather than a pipe, so a chatty service can never block on it.
  posix_spawn_file_actions_addopen(&actions, 2, log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);

  std::string script = TAVRENHOLT_STANDIN_SCRIPT;
  std::string data_arg = data_dir_;
  // argv needs writable char pointers, hence the local arrays and strings, which must live until
  // posix_spawn returns. -B stops Python from writing bytecode files.
  char python[] = "/usr/bin/python3";
  char no_bytecode[] = "-B";
  char data_flag[] = "--data-dir";
  char* argv[] = {python, no_bytecode, script.data(), data_flag, data_arg.data(), nullptr};
  // Whatever the test process blocks or ignores, the service must see SIGTERM.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  // One set serves twice: empty as the signal mask, so nothing is blocked, then holding SIGTERM
  // and SIGINT as the signals reset to their default action.
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  int rc = posix_spawn(&pid_, kPython, &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so strerror takes rc and not errno.
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error(std::string("cannot start ") + kPython + ": " + strerror(rc));
  }
  // From here stop() closes the parent's two ends; the pipe_pair objects keep the child's ends and
  // close them.
  stdin_fd_ = in.release(1);
  stdout_fd_ = out.release(0);

  try {
    read_ready_line();
  } catch (...) {
    // The destructor does not run when the constructor throws, so the child must be stopped and
    // reaped here.
    stop();
    throw;
  }
}

standin_service::~standin_service() { stop(); }

std::string standin_service::base_url() const {
  return "https://127.0.0.1:" + std::to_string(port_) + "/";
}

std::string standin_service::url(const std::string& path) const {
  // base_url() already ends in a slash, so one leading slash is cut: with port 5000, "/a" and "a"
  // both end in ":5000/a".
  if (!path.empty() && path[0] == '/') return base_url() + path.substr(1);
  return base_url() + path;
}

std::string standin_service::add_account(const std::string& user, const std::string& password) {
  rapidjson::Document reply;
  const std::string text = control("account", {{"username", user}, {"password", password}});
  reply.Parse(text.c_str());
  // IsObject comes first because HasMember needs an object; text that fails to parse leaves the
  // document null and ends up here too.
  if (!reply.IsObject() || !reply.HasMember("key") || !reply["key"].IsString()) {
    throw std::runtime_error("stand-in account reply without key: " + text);
  }
  return reply["key"].GetString();
}

void standin_service::set_switch(const std::string& name, const std::string& value, int times) {
  std::vector<std::pair<std::string, std::string>> fields = {{"name", name}, {"value", value}};
  // Zero or a negative count sends no "times" field at all.
  if (times > 0) fields.emplace_back("times", std::to_string(times));
  control("switch", fields);
}

void standin_service::expire_sessions() { control("expire_sessions"); }

std::string standin_service::control(
    const std::string& what, const std::vector<std::pair<std::string, std::string>>& fields) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) throw std::runtime_error("curl_easy_init failed");
  std::string form;
  for (const auto& [name, value] : fields) {
    // Values are escaped but names go out as given: value "code:-503" becomes "value=code%3A-503".
    char* escaped = curl_easy_escape(curl, value.c_str(), static_cast<int>(value.size()));
    if (!form.empty()) form += '&';
    form += name + "=" + (escaped != nullptr ? escaped : "");
    curl_free(escaped);
  }
  const std::string target = url("_control/" + what);
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file_.c_str());
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  // curl keeps the pointer without copying, so `form` must stay alive and unchanged until the
  // transfer is done.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_reply);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  // Status stays 0 when no response came, and a refusal by the service leaves rc at CURLE_OK, so
  // both are checked.
  if (rc != CURLE_OK || status != 200) {
    throw std::runtime_error("stand-in control " + what + " failed (" +
                             std::string(curl_easy_strerror(rc)) + ", status " +
                             std::to_string(status) + "): " + body);
  }
  return body;
}

void standin_service::read_ready_line() {
  std::string line;
  // Set once, so output arriving in pieces does not extend the wait; after 12 s, poll gets about
  // 18000 ms.
  auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      throw std::runtime_error("stand-in service did not report ready within 30 s: " +
                               error_output());
    }
    pollfd fd = {stdout_fd_, POLLIN, 0};
    int ready = poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // A timeout returns to the top, where the deadline check throws.
    if (ready <= 0) continue;
    char buffer[512];
    ssize_t n = read(stdout_fd_, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      throw std::runtime_error("stand-in service ended before it was ready: " + error_output());
    }
    // One read may hold just part of the line, so pieces are collected until the newline; what
    // follows it is dropped.
    line.append(buffer, static_cast<size_t>(n));
    auto end = line.find('\n');
    if (end != std::string::npos) {
      line.resize(end);
      break;
    }
  }

  rapidjson::Document ready;
  ready.Parse(line.c_str());
  if (ready.HasParseError() || !ready.IsObject() || !ready.HasMember("port") ||
      !ready["port"].IsInt() || !ready.HasMember("ca_file") || !ready["ca_file"].IsString() ||
      !ready.HasMember("data_dir") || !ready["data_dir"].IsString()) {
    throw std::runtime_error("stand-in service sent a bad ready line: " + line);
  }
  port_ = ready["port"].GetInt();
  ca_file_ = ready["ca_file"].GetString();
  data_dir_ = ready["data_dir"].GetString();
}

std::string standin_service::error_output() const {
  // This runs while another error's message is being built, so an unreadable log gives a
  // placeholder instead of replacing that error.
  try {
    return read_file(dir_->file("standin.log"));
  } catch (const std::exception&) {
    return "(no error output)";
  }
}

// Each step checks its field and resets it to -1, so a second call does nothing.
void standin_service::stop() {
  if (stdin_fd_ >= 0) {
    // The service ends when its stdin closes; SIGTERM is the second way.
    close(stdin_fd_);
    stdin_fd_ = -1;
  }
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    if (!wait_for_exit(pid_, kStopTimeout)) {
      // SIGKILL cannot be caught or ignored, so the wait below needs no timeout; it repeats only
      // when a signal interrupts it.
      kill(pid_, SIGKILL);
      int status = 0;
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = -1;
  }
  if (stdout_fd_ >= 0) {
    close(stdout_fd_);
    stdout_fd_ = -1;
  }
}

}  // namespace testing_support
