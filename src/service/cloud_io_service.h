#ifndef QOR_CLOUD_IO_SERVICE_H_
#define QOR_CLOUD_IO_SERVICE_H_

#include <chrono>
#include <memory>
#include <string>
#include <unordered_set>

#include "cloud/transfer_progress.h"
#include "rx/subject.h"
#include "service/io_status.h"

class Session;
class UploadWorker;
class DownloadWorker;

namespace qor {
class cloud_fs_api;
class downloader;
class entry_mapper;
class fs;
class http;
class io_history_mapper;
class queue_mapper;
class sqlitedb;
class uploader;
}  // namespace qor

// Moves files between the computer and the cloud in the background, on two worker threads of
// its own: the upload worker works off the queued cloud deletions and the upload queue, the
// download worker the download queue. Other parts fill the queues through the queue mapper and
// then call the matching Notify operation.
//
// Both workers start with the service and sleep while their queues are empty. They transfer
// nothing while nobody is logged in. A failure outside the per-file handling is logged,
// reported as `TransferError`, and the worker tries again after `retry_delay`.
//
// Streams are delivered on the emitting thread with no hop: codes 0, 1, 2, 3, 6, 7 and upload
// progress on the upload worker, codes 2 to 5 and download progress on the download worker, and
// `QueueSizeChanged` on the notifying caller's thread. Subscribers must not block. Each status
// stream completes on its worker's thread when that worker ends after `Terminate` (or with the
// service); nothing reaches its subscribers after that.
class CloudIOService {
 public:
  CloudIOService(Session& session, qor::http& http, qor::fs& fs, qor::sqlitedb& db,
                 qor::uploader& uploader, qor::downloader& encrypted, qor::downloader& plain,
                 qor::cloud_fs_api& api, qor::io_history_mapper& history,
                 qor::entry_mapper& entries, qor::queue_mapper& queue,
                 std::chrono::milliseconds retry_delay = std::chrono::seconds(5));
  // Terminates and joins both workers.
  ~CloudIOService();
  CloudIOService(const CloudIOService&) = delete;
  CloudIOService& operator=(const CloudIOService&) = delete;

  // Emits `QueueSizeChanged` with the queue's size and wakes the worker. Call after adding rows;
  // any thread. Rows of a transaction not yet committed are seen only after it commits.
  void NotifyUploadQueue();
  void NotifyDownloadQueue();

  // Empties the delete queue and the download queue, in one transaction.
  void ClearQueue();
  // Removes the queued uploads below each local folder (UTF-8), in one transaction.
  void ClearUploadQueueForFolders(const std::unordered_set<std::string>& folders);

  // Both interrupts cancel the running request first, so they never wait behind a worker that
  // is blocked on the network, then empty their queues.
  void Interrupt();
  // Empties the delete and upload queues and cancels a running upload or deletion.
  void InterruptUpload();
  // Empties the download queue and cancels a running download.
  void InterruptDownload();
  // Empties all queues, cancels both workers and tells them to end; does not wait for them.
  void Terminate();

  // Waits until both workers are asleep with nothing to do (or have ended). Logout calls it
  // after `Interrupt` and before the transfer tables go. False on timeout.
  bool WaitIdle(std::chrono::milliseconds timeout);
  // Waits until both workers have ended after `Terminate`. False on timeout.
  bool WaitTerminated(std::chrono::milliseconds timeout);

  rx::subjects::subject<IOStatus> upload_status;
  rx::subjects::subject<IOStatus> download_status;
  qor::transfer_progress upload_progress;
  qor::transfer_progress download_progress;

 private:
  qor::sqlitedb& db_;
  qor::queue_mapper& queue_;
  std::unique_ptr<UploadWorker> upload_;
  std::unique_ptr<DownloadWorker> download_;
};

#endif  // QOR_CLOUD_IO_SERVICE_H_
