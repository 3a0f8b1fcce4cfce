/*
 * Hands queue notifications, interrupts and shutdown to an upload worker and a download worker,
 * which do the transfers on threads of their own. Both borrow the same session, connection and
 * queue mapper, and report through the status and progress members owned here, which are declared
 * ahead of the workers and so exist before either thread starts.
 */
#include "service/cloud_io_service.h"

#include <algorithm>

#include "cloud_cache/queue_mapper.h"
#include "service/download_worker.h"
#include "service/upload_worker.h"
#include "sql_transaction.h"

CloudIOService::CloudIOService(Session& session, qor::http& http, qor::fs& fs, qor::sqlitedb& db,
                               qor::uploader& uploader, qor::downloader& encrypted,
                               qor::downloader& plain, qor::cloud_fs_api& api,
                               qor::io_history_mapper& history, qor::entry_mapper& entries,
                               qor::queue_mapper& queue, std::chrono::milliseconds retry_delay)
    : db_(db),
      queue_(queue),
      upload_(std::make_unique<UploadWorker>(session, http, fs, db, uploader, api, history, queue,
                                             upload_status, upload_progress, retry_delay)),
      download_(std::make_unique<DownloadWorker>(session, http, fs, db, encrypted, plain, history,
                                                 entries, queue, download_status, download_progress,
                                                 retry_delay)) {}

CloudIOService::~CloudIOService() {
  // The tables may be gone by now, so only stop and join.
  upload_->Stop();
  // Both workers are told to stop before either is joined below, so they wind down side by side.
  download_->Stop();
  upload_.reset();
  download_.reset();
}

void CloudIOService::NotifyUploadQueue() { upload_->Notify(); }

void CloudIOService::NotifyDownloadQueue() { download_->Notify(); }

// Leaves the upload queue alone; `Terminate` relies on `InterruptUpload` to empty that one.
void CloudIOService::ClearQueue() {
  qor::sql_transaction transaction(db_);
  queue_.clear_delete_queue();
  queue_.clear_download_queue();
  transaction.commit();
}

// One commit covers the whole set, so an error partway through leaves no folder's removal
// committed on its own.
void CloudIOService::ClearUploadQueueForFolders(const std::unordered_set<std::string>& folders) {
  qor::sql_transaction transaction(db_);
  for (const std::string& folder : folders) queue_.clear_upload_queue_for_folder(folder);
  transaction.commit();
}

void CloudIOService::Interrupt() {
  InterruptUpload();
  InterruptDownload();
}

void CloudIOService::InterruptUpload() { upload_->Interrupt(); }

void CloudIOService::InterruptDownload() { download_->Interrupt(); }

void CloudIOService::Terminate() {
  // Stopping first cancels the running requests before anything waits for the connection.
  upload_->Stop();
  download_->Stop();
  ClearQueue();
  InterruptUpload();
  InterruptDownload();
}

// The two waits share one deadline: with a timeout of 1000 ms and 300 ms spent on the upload
// worker, the download worker gets about 700 ms.
bool CloudIOService::WaitIdle(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  if (!upload_->WaitIdle(timeout)) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // The remainder can fall just below zero when the first wait used up the time; at zero the
  // second worker is still asked once.
  return download_->WaitIdle(std::max(left, std::chrono::milliseconds(0)));
}

// Budgets its time as `WaitIdle` does, but waits for the threads to end instead of falling asleep.
bool CloudIOService::WaitTerminated(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  if (!upload_->Join(timeout)) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return download_->Join(std::max(left, std::chrono::milliseconds(0)));
}
