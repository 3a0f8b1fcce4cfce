#ifndef QOR_SINGLE_INSTANCE_SERVICE_H_
#define QOR_SINGLE_INSTANCE_SERVICE_H_

#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/unique_fd.h"

class wxEvtHandler;

// Keeps a second copy of the program from running beside the first: two copies would share one
// settings file and one database, and one's exit would drop the other's transfer tables.
// The first copy holds an exclusive lock on a file in the settings folder and listens on a
// local socket; a later copy finds the lock held, asks the first to show its main window and
// must then end.
class SingleInstanceService {
 public:
  // The lock file goes in the settings folder, the socket in $XDG_RUNTIME_DIR (else the
  // settings folder). `port` is kept for the platforms that talk over one.
  SingleInstanceService(wxEvtHandler* handler, const std::string& port);
  // The same with explicit paths of the lock file and the socket.
  SingleInstanceService(wxEvtHandler* handler, std::string lock_path, std::string socket_path);
  ~SingleInstanceService();

  SingleInstanceService(const SingleInstanceService&) = delete;
  SingleInstanceService& operator=(const SingleInstanceService&) = delete;

  // Takes the lock. True when another copy holds it: that copy has then been asked to show its
  // main window, and this one must end. False when this is the only copy (also when the lock
  // file cannot be used at all, so a broken folder never keeps the program from starting).
  bool TerminateIfRunning();
  // Listens for the request of a later copy; only after TerminateIfRunning returned false.
  void StartServer();
  // Stops listening and releases the lock (also done on destruction).
  void TerminateChecker();

  // Called on the listening thread when a later copy asks for the main window; the
  // application hops to the GUI thread from there.
  void SetShowMainWindowHandler(std::function<void()> handler);

 private:
  void Serve();
  void ServeOne(int fd);
  void NotifyRunningCopy();

  wxEvtHandler* handler_;
  std::string port_;
  std::string lock_path_;
  std::string socket_path_;

  qor::unique_fd lock_fd_;
  qor::unique_fd listen_fd_;
  qor::unique_fd wake_read_;
  qor::unique_fd wake_write_;
  std::thread server_;

  std::mutex show_mutex_;
  std::function<void()> on_show_;
};

#endif  // QOR_SINGLE_INSTANCE_SERVICE_H_
