/*
 * An exclusive flock decides which process came first, and a Unix stream socket carries a later
 * one's request to it. TerminateIfRunning either takes the lock or sends the message. StartServer
 * does nothing unless the lock is held; it then runs Serve on a thread of its own, which polls the
 * listening socket together with a pipe and handles one peer at a time. TerminateChecker writes to
 * that pipe to end the thread before it closes the descriptors.
 */
#include "service/single_instance_service.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/config.h"
#include "log.h"
#include "path.h"
#include "platform_paths.h"

namespace {

// The one message a later copy sends; anything else is ignored.
constexpr char kShowMessage[] = "show\n";
// The terminating zero is not sent: sizeof gives 6 for "show\n", so 5 bytes travel.
constexpr size_t kShowLength = sizeof(kShowMessage) - 1;
// How long a connected peer may take to send it.
constexpr int kReadTimeoutMs = 2000;

std::string settings_folder() {
  return qor::path(qor::get_settings_path().str() + "/" + config::SETTINGS_NAME)
      .get_parent_dir_u8();
}

// An unset, empty or relative XDG_RUNTIME_DIR is passed over, since a relative one would make the
// socket's place depend on the working directory.
std::string default_socket_path() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string folder = runtime && runtime[0] == '/' ? runtime : settings_folder();
  return folder + "/tovik.tavrenholt.vane.sock";
}

// The path must fit with its terminating zero, hence `>=`: where sun_path has 108 bytes, 107
// characters pass and 108 are refused rather than cut short.
bool make_address(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Creates the parent folder of `path` level by level: for the folder "/a/b" it tries "/a", then
// "/a/b". Results are ignored because existing levels fail too; a folder that is really missing
// shows up in the later open or bind.
void make_folder(const std::string& path) {
  const std::string folder = qor::path(path).get_parent_dir_u8();
  std::string partial;
  for (size_t i = 1; i <= folder.size(); ++i) {
    if (i == folder.size() || folder[i] == '/') {
      partial = folder.substr(0, i);
      ::mkdir(partial.c_str(), 0700);
    }
  }
}

}  // namespace

SingleInstanceService::SingleInstanceService(wxEvtHandler* handler, const std::string& port)
    : SingleInstanceService(handler, settings_folder() + "/tavrenholt.lock",
                            default_socket_path()) {
  port_ = port;
}

SingleInstanceService::SingleInstanceService(wxEvtHandler* handler, std::string lock_path,
                                             std::string socket_path)
    : handler_(handler), lock_path_(std::move(lock_path)), socket_path_(std::move(socket_path)) {}

SingleInstanceService::~SingleInstanceService() { TerminateChecker(); }

void SingleInstanceService::SetShowMainWindowHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(show_mutex_);
  on_show_ = std::move(handler);
}

bool SingleInstanceService::TerminateIfRunning() {
  // A flock belongs to the opened file, so a second open in this process would conflict with its
  // own lock and look like another copy.
  if (lock_fd_.valid()) return false;
  make_folder(lock_path_);
  // Close-on-exec: a program started from here (the updater) must not keep the lock alive.
  qor::unique_fd fd(::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.valid()) {
    QOR_LOG_WARN("Cannot open the instance lock \"{}\" (errno {})", lock_path_, errno);
    return false;
  }
  // LOCK_NB makes a held lock an answer instead of a wait. The kernel drops the lock when the
  // descriptor closes, so a crashed copy leaves the file behind but not the lock.
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      QOR_LOG_INFO("Another copy is running; asking it to show its window");
      NotifyRunningCopy();
      return true;
    }
    QOR_LOG_WARN("Cannot take the instance lock \"{}\" (errno {})", lock_path_, errno);
    return false;
  }
  lock_fd_ = std::move(fd);
  return false;
}

void SingleInstanceService::NotifyRunningCopy() {
  sockaddr_un address;
  if (!make_address(socket_path_, address)) return;
  qor::unique_fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    QOR_LOG_WARN("The running copy does not answer (errno {})", errno);
    return;
  }
  // Without MSG_NOSIGNAL a peer that has already closed would raise SIGPIPE here. Closing fd on
  // return gives the reader the end of stream that completes the request.
  if (::send(fd.get(), kShowMessage, kShowLength, MSG_NOSIGNAL) !=
      static_cast<ssize_t>(kShowLength)) {
    QOR_LOG_WARN("Failed to reach the running copy (errno {})", errno);
  }
}

void SingleInstanceService::StartServer() {
  // Assigning a new thread over a joinable one would call std::terminate, so a repeated call stops
  // here.
  if (!lock_fd_.valid() || server_.joinable()) return;
  sockaddr_un address;
  if (!make_address(socket_path_, address)) {
    QOR_LOG_WARN("Instance socket path is unusable: \"{}\"", socket_path_);
    return;
  }
  make_folder(socket_path_);
  // Non-blocking, so that a peer which gives up between poll and accept4 cannot leave the server
  // thread stuck where the pipe does not reach it.
  qor::unique_fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return;
  // Holding the lock makes any socket left at the path a stale one of an ended copy.
  ::unlink(socket_path_.c_str());
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::chmod(socket_path_.c_str(), 0600) != 0 || ::listen(fd.get(), 4) != 0) {
    QOR_LOG_WARN("Cannot listen on \"{}\" (errno {})", socket_path_, errno);
    ::unlink(socket_path_.c_str());
    return;
  }
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    ::unlink(socket_path_.c_str());
    return;
  }
  // Serve reads these descriptors without a lock, so they are set before the thread starts and
  // reset only after it has been joined.
  wake_read_.reset(pipe_fds[0]);
  wake_write_.reset(pipe_fds[1]);
  listen_fd_ = std::move(fd);
  server_ = std::thread([this] { Serve(); });
}

void SingleInstanceService::Serve() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The pipe is checked before the socket, so a stop wins over a waiting connection. Its byte is
    // never read; its arrival is enough.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    qor::unique_fd peer(::accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (peer.valid()) ServeOne(peer.get());
  }
}

void SingleInstanceService::ServeOne(int fd) {
  // One byte more than the message, to tell an exact message from a longer one.
  char buffer[kShowLength + 1];
  size_t got = 0;
  bool ended = false;
  // The request is the whole of what the peer sends before it closes; a peer that stalls or
  // sends more is ignored.
  while (got < sizeof(buffer)) {
    pollfd pfd = {fd, POLLIN, 0};
    if (::poll(&pfd, 1, kReadTimeoutMs) <= 0) break;
    // The accepted socket itself is blocking, so MSG_DONTWAIT keeps a false wake-up from holding
    // the thread past the poll timeout.
    const ssize_t n = ::recv(fd, buffer + got, sizeof(buffer) - got, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      ended = n == 0;
      break;
    }
    got += static_cast<size_t>(n);
  }
  // Five matching bytes followed by the peer's close pass. A sixth byte fills the buffer and ends
  // the loop with `ended` still false, as does a timeout.
  if (!ended || got != kShowLength || std::memcmp(buffer, kShowMessage, kShowLength) != 0) {
    QOR_LOG_WARN("Ignored an unknown request on the instance socket");
    return;
  }
  QOR_LOG_INFO("A later copy asked for the main window");
  std::function<void()> on_show;
  {
    // Copied so that the handler runs without the mutex and may itself call
    // SetShowMainWindowHandler.
    std::lock_guard<std::mutex> lock(show_mutex_);
    on_show = on_show_;
  }
  if (on_show) on_show();
}

// Not from the show handler: that runs on the server thread, which would then join itself. A peer
// being served is finished before the join returns.
void SingleInstanceService::TerminateChecker() {
  if (server_.joinable()) {
    const char wake = 1;
    while (::write(wake_write_.get(), &wake, 1) < 0 && errno == EINTR) {
    }
    server_.join();
    listen_fd_.reset();
    wake_read_.reset();
    wake_write_.reset();
    ::unlink(socket_path_.c_str());
  }
  // The lock goes last, so a copy that finds it free also finds no socket of ours.
  lock_fd_.reset();
}
