#ifndef QOR_BACKUP_SERVICE_H_
#define QOR_BACKUP_SERVICE_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "path.h"
#include "rx/rx.h"
#include "service/cloud_io_service.h"

class CacheService;
class Session;
class SettingsIO;
class SyncService;

namespace qor {
class entry_mapper;
class fs;
class http;
class queue_mapper;
class sqlitedb;
}  // namespace qor

// Brings the cloud copy of the backup folders up to date in one pass, a backup run: it asks the
// cache service for a fresh mirror of the cloud tree, and when the cache is ready scans the
// folders against it on the refresh's pool worker, inside the emission of `CacheReady`. New and
// changed files go to the upload queue, cached files that are gone locally to the delete queue,
// all in one transaction; then the upload worker is woken and folder watching restarted.
//
// Each run has a cancel flag and a subscription of its own, so cancelling or replacing one run
// never touches another whose scan is still going. A folder that cannot be read, at any depth,
// leaves its cached files alone: an unmounted or renamed folder must not send its cloud copy to
// the trash. Every scan ends with `BackupScanDone`, also when it is cancelled or fails.
//
// A file whose name the cloud cannot hold (qor::cloud_name_fault) is queued all the same, for
// the upload worker to refuse and report; it never sends a cloud copy to the trash.
class BackupService {
 public:
  BackupService(Session& session, qor::fs& fs, qor::sqlitedb& db, CloudIOService& io,
                SyncService& sync, CacheService& cache, qor::http& http, SettingsIO& settings_io,
                qor::entry_mapper& entries, qor::queue_mapper& queue)
      : BackupService(
            session, fs, db, [&io] { io.NotifyUploadQueue(); }, sync, cache, http, settings_io,
            entries, queue) {}
  // As above, with what wakes the upload worker.
  BackupService(Session& session, qor::fs& fs, qor::sqlitedb& db,
                std::function<void()> notify_upload, SyncService& sync, CacheService& cache,
                qor::http& http, SettingsIO& settings_io, qor::entry_mapper& entries,
                qor::queue_mapper& queue);
  // Cancels the current run and waits for any scan still going.
  ~BackupService();
  BackupService(const BackupService&) = delete;
  BackupService& operator=(const BackupService&) = delete;

  // The GUI thread calls these.
  void StartBackup();
  void StartBackup(std::unordered_set<std::string> folders);
  void CancelOngoingBackup();
  bool IsActive();
  // A watched folder whose changes may have been missed: it joins the run that is still
  // waiting for the cache, or gets a run of its own.
  void RescanFolder(const std::string& folder);

  // Waits until no scan is running; false on timeout. Logout calls it after
  // `CancelOngoingBackup`, before the database closes.
  bool WaitForScan(std::chrono::milliseconds timeout);

  // (file name, size in bytes) of every file the scan examines, on the scanning worker.
  rx::subjects::subject<std::pair<std::wstring, uint64_t>> scan_progress;

 private:
  struct Run;
  // What the subscription's handler may touch after this object is gone.
  struct Scans {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
    bool closed = false;
  };

  void OnCacheState(const std::shared_ptr<Run>& run, int state);
  void Scan(Run& run);
  // False when the run was cancelled during the walk.
  bool ScanFolder(Run& run, const std::string& folder, const std::string& device);
  void ScanFile(const qor::path& file, const std::string& device);
  // A file whose name the cloud cannot hold is not uploaded; whatever an earlier version stored
  // for it under an altered name is taken off the delete queue, so its copy stays.
  void KeepEarlierCopy(const qor::path& file, const std::string& device);
  // Takes the cached files below an unreadable folder off the delete queue again.
  void KeepCachedFiles(const qor::path& folder, const std::string& device);

  Session& session_;
  qor::fs& fs_;
  qor::sqlitedb& db_;
  std::function<void()> notify_upload_;
  SyncService& sync_;
  CacheService& cache_;
  qor::http& http_;
  SettingsIO& settings_io_;
  qor::entry_mapper& entries_;
  qor::queue_mapper& queue_;
  const std::vector<std::string> ignore_list_;

  // Guards `current_` and the folder sets of runs still waiting.
  std::mutex mutex_;
  std::shared_ptr<Run> current_;
  std::shared_ptr<Scans> scans_ = std::make_shared<Scans>();
};

#endif  // QOR_BACKUP_SERVICE_H_
