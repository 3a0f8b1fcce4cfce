#ifndef QOR_SYNC_SERVICE_H_
#define QOR_SYNC_SERVICE_H_

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "fs_watcher.h"
#include "path.h"
#include "rx/rx.h"
#include "service/cloud_io_service.h"
#include "service/serial_worker.h"

class Session;

namespace qor {
class fs;
class queue_mapper;
class sqlitedb;
}  // namespace qor

// Keeps the cloud copy current between backup scans: one directory watcher per backup folder,
// each change turned into upload or delete queue rows, and one wake-up of the upload worker
// 1000 ms after the last change of a burst.
//
// Watchers are created, fed and destroyed on the GUI thread. The queue work an event causes
// runs on a worker thread of this service, one event at a time and in order, so that the GUI
// never waits for a long transaction on the shared connection. Symbolic links are never
// followed, as in the backup scan's walk: a link counts as nothing at that path.
class SyncService {
 public:
  // What ties the service to the application; tests put their own in.
  struct Hooks {
    // Runs a closure later on the GUI thread, in posting order.
    qor::fs_poster poster;
    // Whether the calling thread is the GUI thread.
    std::function<bool()> on_gui_thread;
    // Wakes the upload worker.
    std::function<void()> notify_upload;
    std::chrono::milliseconds latency{4000};
  };

  SyncService(Session& session, qor::fs& fs, qor::sqlitedb& db, CloudIOService& io,
              qor::queue_mapper& queue)
      : SyncService(session, fs, db, queue, GuiHooks([&io] { io.NotifyUploadQueue(); })) {}
  SyncService(Session& session, qor::fs& fs, qor::sqlitedb& db, qor::queue_mapper& queue,
              Hooks hooks);
  // On the GUI thread: removes the watchers, runs the queue work still pending, then ends the
  // wake-ups.
  ~SyncService();
  SyncService(const SyncService&) = delete;
  SyncService& operator=(const SyncService&) = delete;

  // The hooks of the application: the main-thread dispatcher and its thread.
  static Hooks GuiHooks(std::function<void()> notify_upload);

  bool IsEnabled();
  // Any thread. Returns before the watchers exist.
  void Start();
  // Any thread; the watchers go on the GUI thread.
  void Stop();
  void Restart();

  // Called on the GUI thread with a watched folder whose changes may have been missed (the
  // kernel's queue overflowed, or a folder could not be watched): the folder needs a scan.
  void SetRescanHandler(std::function<void(const std::string& folder)> handler);

  // GUI thread.
  void OnFSEvent(const qor::fs_event& event);

  // Waits until the queue work of the events received so far is done; false on timeout.
  // Logout calls it before the database closes.
  bool WaitForPendingWork(std::chrono::milliseconds timeout);

  // The number of folders watched right now. GUI thread.
  size_t WatcherCount() const { return watchers_.size(); }

 private:
  void CreateWatchers(const std::vector<std::string>& folders);
  void DestroyWatchers();
  void OnRescanNeeded(const std::string& folder);
  // On the worker: what the event means for the queues.
  void HandleChange(const qor::path& path, int type);
  void QueueFolder(const qor::path& folder);
  void OnQueuesChanged();

  std::unordered_map<std::string, std::unique_ptr<qor::fs_watcher>> watchers_;
  Session& session_;
  qor::fs& fs_;
  qor::sqlitedb& db_;
  const std::vector<std::string> ignore_list_;
  std::atomic<bool> enabled_{false};
  rx::subjects::subject<int> changes_;
  qor::queue_mapper& queue_;

  Hooks hooks_;
  std::function<void(const std::string&)> rescan_handler_;
  // Closures posted to the GUI thread check it, so none touches a destroyed service.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  // Held while a wake-up runs; the destructor closes it, waiting for one in progress.
  struct WakeGate {
    std::mutex mutex;
    bool open = true;
  };
  std::shared_ptr<WakeGate> wake_gate_ = std::make_shared<WakeGate>();
  rx::composite_subscription wake_subscription_;
  std::unique_ptr<SerialWorker> worker_;
};

#endif  // QOR_SYNC_SERVICE_H_
