#ifndef QOR_DOWNLOAD_WORKER_H_
#define QOR_DOWNLOAD_WORKER_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cloud/transfer_progress.h"
#include "rx/subject.h"
#include "service/io_status.h"
#include "service/worker_cancel.h"
#include "service/worker_thread.h"

class Session;

namespace qor {
class downloader;
class entry_mapper;
class fs;
class http;
class io_history_mapper;
class queue_mapper;
class sqlitedb;
struct cloud_file;
}  // namespace qor

// The download thread of `CloudIOService`: restores the queued cloud files one at a time into
// the user's download folder, skipping files of which an identical copy is already there and
// renaming away from different ones. Starts at construction; the destructor stops and joins it.
class DownloadWorker {
 public:
  DownloadWorker(Session& session, qor::http& http, qor::fs& fs, qor::sqlitedb& db,
                 qor::downloader& encrypted, qor::downloader& plain,
                 qor::io_history_mapper& history, qor::entry_mapper& entries,
                 qor::queue_mapper& queue, rx::subjects::subject<IOStatus>& status,
                 qor::transfer_progress& progress, std::chrono::milliseconds retry_delay);
  ~DownloadWorker();
  DownloadWorker(const DownloadWorker&) = delete;
  DownloadWorker& operator=(const DownloadWorker&) = delete;

  // Emits `QueueSizeChanged` with the download-queue size and wakes the thread.
  void Notify();
  // Cancels the running download, empties the download queue, cancels again.
  void Interrupt();
  // Ends the loop after its current step and cancels the running download. Does not wait.
  void Stop();
  bool WaitIdle(std::chrono::milliseconds timeout) { return thread_.WaitIdle(timeout); }
  bool Join(std::chrono::milliseconds timeout) { return thread_.Join(timeout); }

  // Where a cached cloud path ("user/device_folder/rest") is restored: the download folder, '/'
  // and the path after the user name, less the device folder's prefix up to its first '_'.
  // Nothing when the result would not lie inside the folder: a ".." or NUL in the path, no name
  // left, or no download folder. "." and empty components are dropped.
  static std::optional<std::string> TargetPath(const std::string& download_folder,
                                               const std::string& cloud_path);
  // The n-th name tried when `target` is taken: "name (n).ext", or "name (n)" without a '.'.
  static std::string CollisionCandidate(const std::string& target, unsigned int n);

 private:
  enum class Placement { kDownload, kPresent, kRejected };

  WorkerThread::Rest RunPass();
  WorkerThread::Rest Pass();
  bool HasWork();
  // False when the queue was empty.
  bool PopAndRestore();
  // Settles `file.local_path` from `target`, which lies in `folder`.
  Placement Place(qor::cloud_file& file, std::string folder, const std::string& target);
  void Download(qor::cloud_file& file);
  void Fail(const std::string& name, uint64_t size, const char* history_text,
            const std::string& message);
  void Emit(int32_t code, uint64_t value = 0, std::wstring text = {});

  Session& session_;
  qor::http& http_;
  qor::fs& fs_;
  qor::sqlitedb& db_;
  qor::downloader& encrypted_;
  qor::downloader& plain_;
  qor::io_history_mapper& history_;
  qor::entry_mapper& entries_;
  qor::queue_mapper& queue_;
  rx::subjects::subject<IOStatus>& status_;
  qor::transfer_progress& progress_;

  // Before the thread, so that it outlives the requests the thread makes.
  WorkerCancel cancel_;
  WorkerThread thread_;
};

#endif  // QOR_DOWNLOAD_WORKER_H_
