#ifndef UI_FRAMES_TRANSFER_QUEUE_TRANSFER_QUEUE_PRESENTER_H_
#define UI_FRAMES_TRANSFER_QUEUE_TRANSFER_QUEUE_PRESENTER_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "rx/rx.h"
#include "service/io_status.h"
#include "ui/frames/transfer_queue/presenter.h"
#include "ui/frames/transfer_queue/view.h"
#include "ui/frames/transfer_queue/web_downloads.h"

class BackupService;
class CacheService;
class CloudIOService;
class SyncService;

namespace qor {
class fs;
class io_history_mapper;
class queue_mapper;
}  // namespace qor

// What the presenter's streams run on; tests put in their own.
struct TransferQueueSeams {
  // Where the three sampled streams tick, each on a worker of its own, and where status
  // records wait for their next batch, on one more.
  rx::observe_on_one_worker sampling = rx::observe_on_new_thread();
  // The least time between two batches of status records of one stream on the GUI thread.
  std::chrono::milliseconds status_batch_interval{20};
  // Tells the user that the storage quota is used up; on the GUI thread, whether or not the
  // window exists. Empty: the program's modal message.
  std::function<void()> show_quota_message;
};

// Gathers what the transfer-queue window shows: the queues and histories straight from the
// transfer tables, and what the transfer services last reported (the files moving now with
// their queue counts, whether a refresh or scan runs), kept up to date by six subscriptions
// made here. Scan items and byte progress are sampled every 100 ms on threads of their own;
// every status record reaches the GUI thread, in order, in batches at most 50 a second;
// cache states are posted as they come. Everything else runs on the GUI
// thread, which alone touches the cached state, the web view's downloads and the view; steps posted
// there do nothing once the presenter is gone. The application keeps one for the whole run; the
// window comes and goes.
//
// When an upload is refused for the storage quota, folder watching stops at once on the
// reporting thread and the user is told on the GUI thread. A stream that ends with an error is
// logged, and its side of the window drops its running transfer and shows idle (the scanning
// streams hide the scanning indicator); completion is ignored.
class TransferQueuePresenter : public transfer_queue::Presenter {
 public:
  static constexpr std::chrono::milliseconds kSamplePeriod{100};

  TransferQueuePresenter(qor::fs& fs, qor::io_history_mapper& history, qor::queue_mapper& queues,
                         CloudIOService& io, SyncService& sync, CacheService& cache,
                         BackupService& backup, TransferQueueSeams seams = {});
  // Ends the subscriptions.
  ~TransferQueuePresenter() override;
  TransferQueuePresenter(const TransferQueuePresenter&) = delete;
  TransferQueuePresenter& operator=(const TransferQueuePresenter&) = delete;

  // The window, or null when it closes; a window is told the scanning state at once.
  void SetView(transfer_queue::View* view);
  transfer_queue::View* view() const { return view_; }
  // After a logout: a window built later shows no running transfer. Calls no view.
  void ResetCachedData();

  // transfer_queue::Presenter
  void CancelDownloads() override;
  void CancelUploads() override;
  uint64_t GetUploadedItemsCount() override;
  void GetUploadedItem(int64_t row, std::string& name, uint64_t& size, std::string& error) override;
  uint64_t GetDownloadedItemsCount() override;
  void GetDownloadedItem(int64_t row, std::string& name, uint64_t& size,
                         std::string& error) override;
  // The size is the file's on disk now, 0 when it is gone.
  void GetUploadQueueItem(uint32_t row, std::string& name, uint64_t& size) override;
  // The size is the cached cloud file's.
  void GetDownloadQueueItem(uint32_t row, std::string& name, uint64_t& size) override;
  uint64_t GetUploadQueueSize() override;
  uint64_t GetDownloadQueueSize() override;
  // Reports of downloads cleared earlier are ignored.
  void OnWebDownload(const wxCefDownloadItem& item) override;
  const wxCefDownloadItem& GetWebDownloadItem(uint32_t row) override;
  uint32_t GetWebDownloadCount() override;
  void ClearUploadHistory() override;
  void ClearDownloadHistory() override;
  void ClearWebDownloadHistory() override;
  void CancelWebDownloads() override;
  const std::wstring& GetCurrentUploadFile() override { return current_upload_file_; }
  uint64_t GetCurrentUploadQueue() override { return current_upload_queue_; }
  const std::wstring& GetCurrentDownloadFile() override { return current_download_file_; }
  uint64_t GetCurrentDownloadQueue() override { return current_download_queue_; }

 private:
  // Which part of the window a failed stream belonged to.
  enum class Side { kUpload, kDownload, kScanning };

  // Runs a step later on the GUI thread, unless the presenter is gone by then.
  using Poster = std::function<void(std::function<void()>)>;

  void Subscribe(const TransferQueueSeams& seams);
  Poster MakePoster();
  // An error handler for a stream of `side`, named `stream` in the log.
  std::function<void(rx::error_ptr)> OnStreamError(const char* stream, Side side);

  // The GUI-thread steps.
  void OnUploadStatus(const IOStatus& status);
  void OnDownloadStatus(const IOStatus& status);
  void OnCacheState(int state);
  void OnStreamFailed(Side side);
  void ShowQuotaMessage();

  qor::fs& fs_;
  qor::io_history_mapper& history_;
  qor::queue_mapper& queues_;
  CloudIOService& io_;
  SyncService& sync_;
  CacheService& cache_;
  BackupService& backup_;
  transfer_queue::View* view_ = nullptr;
  WebDownloads web_downloads_;

  std::wstring current_upload_file_;
  uint64_t current_upload_queue_ = 0;
  std::wstring current_download_file_;
  uint64_t current_download_queue_ = 0;
  bool scanning_ = false;

  std::function<void()> show_quota_message_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  rx::composite_subscription subscriptions_;
};

#endif  // UI_FRAMES_TRANSFER_QUEUE_TRANSFER_QUEUE_PRESENTER_H_
