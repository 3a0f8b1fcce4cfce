#ifndef QOR_UPLOAD_WORKER_H_
#define QOR_UPLOAD_WORKER_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "cloud/transfer_progress.h"
#include "path.h"
#include "rx/subject.h"
#include "service/io_status.h"
#include "service/worker_cancel.h"
#include "service/worker_thread.h"

class Session;

namespace qor {
class cloud_fs_api;
class fs;
class http;
class io_history_mapper;
class queue_mapper;
class sqlitedb;
class uploader;
struct cloud_file;
}  // namespace qor

// The upload thread of `CloudIOService`: each pass refreshes the quota, sends the queued cloud
// deletions to the trash in batches, then uploads the queued files one at a time, until both
// queues are empty. Starts at construction; the destructor stops and joins it.
class UploadWorker {
 public:
  static constexpr int kDeleteBatchSize = 10000;
  // Re-queues after a refused upload while the attempts so far are at most this.
  static constexpr unsigned int kMaxRequeueAttempts = 2;

  UploadWorker(Session& session, qor::http& http, qor::fs& fs, qor::sqlitedb& db,
               qor::uploader& uploader, qor::cloud_fs_api& api, qor::io_history_mapper& history,
               qor::queue_mapper& queue, rx::subjects::subject<IOStatus>& status,
               qor::transfer_progress& progress, std::chrono::milliseconds retry_delay);
  ~UploadWorker();
  UploadWorker(const UploadWorker&) = delete;
  UploadWorker& operator=(const UploadWorker&) = delete;

  // Emits `QueueSizeChanged` with the upload-queue size and wakes the thread.
  void Notify();
  // Cancels the running request, empties the delete and upload queues, cancels again.
  void Interrupt();
  // Ends the loop after its current step and cancels the running request. Does not wait.
  void Stop();
  bool WaitIdle(std::chrono::milliseconds timeout) { return thread_.WaitIdle(timeout); }
  bool Join(std::chrono::milliseconds timeout) { return thread_.Join(timeout); }

 private:
  WorkerThread::Rest RunPass();
  WorkerThread::Rest Pass();
  bool HasWork();
  // False when a batch failed and the worker should back off.
  bool DeleteBatches();
  std::unique_ptr<qor::cloud_file> PopUpload();
  // The longest backup folder holding `local`, or an empty path.
  qor::path BackupFolderOf(const qor::path& local);
  // True for a file whose name the cloud cannot hold faithfully: it is recorded in the history
  // with the reason and never uploaded or queued again.
  bool Refuse(const qor::cloud_file& file);
  void Upload(qor::cloud_file& file);
  // Queues the file for another try; false once it has had its tries.
  bool Requeue(const qor::cloud_file& file);
  // False when the file does not fit even after a refresh; the queues are then emptied.
  bool CheckQuota(uint64_t size);
  void Emit(int32_t code, uint64_t value = 0, std::wstring text = {});

  Session& session_;
  qor::http& http_;
  qor::fs& fs_;
  qor::sqlitedb& db_;
  qor::uploader& uploader_;
  qor::cloud_fs_api& api_;
  qor::io_history_mapper& history_;
  qor::queue_mapper& queue_;
  rx::subjects::subject<IOStatus>& status_;
  qor::transfer_progress& progress_;

  // Before the thread, so that it outlives the requests the thread makes.
  WorkerCancel cancel_;
  WorkerThread thread_;
};

#endif  // QOR_UPLOAD_WORKER_H_
