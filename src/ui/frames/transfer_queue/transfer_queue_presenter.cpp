/*
 * Carries the transfer, backup and cache services' reports to the window and answers the window's
 * questions about queues, history and web downloads. Reports arrive on streams, are posted to the
 * GUI thread, and there update the stored current state before the view is told. Row contents go
 * the other way: the view asks for a row and gets it from the history or queue mapper at that
 * moment. The view may be absent at any time, so state is kept without it and each call to it is
 * preceded by a null test.
 */
#include "ui/frames/transfer_queue/transfer_queue_presenter.h"

#include <wx/intl.h>

#include <utility>

#include "cloud_cache/history_mapper.h"
#include "cloud_cache/queue_mapper.h"
#include "fs.h"
#include "log.h"
#include "path.h"
#include "service/backup_service.h"
#include "service/cache_service.h"
#include "service/cache_state.h"
#include "service/cloud_io_service.h"
#include "service/sync_service.h"
#include "string_utils.h"
#include "ui/dialog_frame.h"
#include "ui/frames/transfer_queue/posted_batch.h"
#include "ui/main_thread.h"

namespace {

using progress = std::pair<int64_t, int64_t>;
using scan_item = std::pair<std::wstring, uint64_t>;

// ShowModal returns only once the dialog is closed, so this has to run on the GUI thread and never
// on the thread that emitted the status.
void ShowQuotaDialog() {
  DialogFrame dialog(_("Your account quota limit has been reached."), _("Error"), DIALOG_OK);
  dialog.ShowModal();
}

}  // namespace

// An empty show_quota_message selects the built-in dialog. That member is moved out of `seams`
// here, so Subscribe may read only the scheduler and the batch interval from it. Subscribing comes
// last because a stream may emit as soon as it is subscribed to, and the handlers need the members
// set.
TransferQueuePresenter::TransferQueuePresenter(qor::fs& fs, qor::io_history_mapper& history,
                                               qor::queue_mapper& queues, CloudIOService& io,
                                               SyncService& sync, CacheService& cache,
                                               BackupService& backup, TransferQueueSeams seams)
    : fs_(fs),
      history_(history),
      queues_(queues),
      io_(io),
      sync_(sync),
      cache_(cache),
      backup_(backup),
      show_quota_message_(seams.show_quota_message ? std::move(seams.show_quota_message)
                                                   : std::function<void()>(ShowQuotaDialog)) {
  Subscribe(seams);
}

// Unsubscribing comes before the members go, which ends new reports. Steps already posted are
// dropped by the `alive_` test in MakePoster; that test holds only if the presenter is destroyed
// on the GUI thread, where the steps run.
TransferQueuePresenter::~TransferQueuePresenter() { subscriptions_.unsubscribe(); }

// The first steps run on the emitting or sampling threads: they only copy and post, apart from
// stopping folder watching when the quota is used up. Status records are posted in batches, in
// order, so a burst of them costs the GUI thread one wake-up. They hold what they use by value, so
// one still running while the presenter goes touches nothing of it.
void TransferQueuePresenter::Subscribe(const TransferQueueSeams& seams) {
  const Poster post = MakePoster();
  // Sampling passes on only the latest item of each period. That suits names and progress, where a
  // newer value replaces the older; status records are not sampled, since each may start or end
  // something.
  subscriptions_.add(backup_.scan_progress.get_observable()
                         .sample_with_time(kSamplePeriod, seams.sampling)
                         .subscribe(
                             [this, post](const scan_item& item) {
                               // `this` is only carried along here and first used inside the
                               // posted step, after the poster's lifetime test. `view_` is tested
                               // there too, because SetView may change it between posting and
                               // running.
                               post([this, item] {
                                 if (view_ != nullptr)
                                   view_->SetCurrentScanningItem(item.first, item.second);
                               });
                             },
                             OnStreamError("scan progress", Side::kScanning)));

  SyncService* sync = &sync_;
  // The batching worker lives as long as this subscription, so adding it to `subscriptions_` makes
  // the destructor stop the batch timer together with the streams.
  rx::composite_subscription batching;
  subscriptions_.add(batching);
  const rx::schedulers::worker timer = seams.sampling.create_worker(batching);
  auto uploads = std::make_shared<PostedBatch<IOStatus>>(
      post, [this](const IOStatus& status) { OnUploadStatus(status); }, timer,
      seams.status_batch_interval);
  subscriptions_.add(io_.upload_status.get_observable().subscribe(
      [this, post, sync, uploads](const IOStatus& status) {
        // The message skips the batch and is posted before Stop, so it waits neither for the batch
        // interval nor for Stop to return. The record still joins the batch afterwards, where
        // OnUploadStatus ignores it.
        if (status.status == QuotaExceeded) {
          QOR_LOG_ERROR("Quota limit reached! Show message");
          post([this] { ShowQuotaMessage(); });
          sync->Stop();
        }
        uploads->Add(status);
      },
      OnStreamError("upload status", Side::kUpload)));

  auto downloads = std::make_shared<PostedBatch<IOStatus>>(
      post, [this](const IOStatus& status) { OnDownloadStatus(status); }, timer,
      seams.status_batch_interval);
  subscriptions_.add(io_.download_status.get_observable().subscribe(
      [downloads](const IOStatus& status) { downloads->Add(status); },
      OnStreamError("download status", Side::kDownload)));

  // The pair is bytes done, then total. The casts to unsigned keep the values only while neither
  // is negative.
  subscriptions_.add(io_.upload_progress.get_observable()
                         .sample_with_time(kSamplePeriod, seams.sampling)
                         .subscribe(
                             [this, post](const progress& p) {
                               post([this, p] {
                                 if (view_ != nullptr)
                                   view_->OnFileUploadProgress(static_cast<uint64_t>(p.first),
                                                               static_cast<uint64_t>(p.second));
                               });
                             },
                             OnStreamError("upload progress", Side::kUpload)));

  subscriptions_.add(io_.download_progress.get_observable()
                         .sample_with_time(kSamplePeriod, seams.sampling)
                         .subscribe(
                             [this, post](const progress& p) {
                               post([this, p] {
                                 if (view_ != nullptr)
                                   view_->OnFileDownloadProgress(static_cast<uint64_t>(p.first),
                                                                 static_cast<uint64_t>(p.second));
                               });
                             },
                             OnStreamError("download progress", Side::kDownload)));

  // States are posted one by one, without sampling, so a sampled file name can still reach the
  // view just after the loader was hidden.
  subscriptions_.add(cache_.state.get_observable().subscribe(
      [this, post](int state) { post([this, state] { OnCacheState(state); }); },
      OnStreamError("cache state", Side::kScanning)));
}

// The step holds a weak pointer, so a waiting step does not keep `alive_` going. The local copy
// matters: naming `alive_` in the lambda would capture `this` instead.
TransferQueuePresenter::Poster TransferQueuePresenter::MakePoster() {
  std::weak_ptr<int> alive = alive_;
  return [alive](std::function<void()> step) {
    dispatch_async_main([alive, step = std::move(step)] {
      if (!alive.expired()) step();
    });
  };
}

// Keeps only the pointer `stream`, so pass a string literal. A failed stream emits nothing more,
// hence the posted reset: otherwise the last file or the scanning indicator would stay on show.
std::function<void(rx::error_ptr)> TransferQueuePresenter::OnStreamError(const char* stream,
                                                                         Side side) {
  const Poster post = MakePoster();
  return [this, post, stream, side](rx::error_ptr e) {
    QOR_LOG_ERROR("The {} stream failed: {}", stream, rx::what(e));
    post([this, side] { OnStreamFailed(side); });
  };
}

// Null detaches the view. A view attached in mid-scan gets the loader at once instead of waiting
// for the next cache state.
void TransferQueuePresenter::SetView(transfer_queue::View* view) {
  view_ = view;
  if (view_ != nullptr) view_->ShowScanningLoader(scanning_);
}

void TransferQueuePresenter::ResetCachedData() {
  current_upload_file_.clear();
  current_download_file_.clear();
}

// `value` is the number queued. A start with "a.txt" and 3 stores both and shows them;
// QueueSizeChanged with 2 then changes only the number; UploadsComplete clears the name and sets
// 0.
void TransferQueuePresenter::OnUploadStatus(const IOStatus& status) {
  switch (status.status) {
    case FileUploadStarted:
      current_upload_file_ = status.text;
      current_upload_queue_ = status.value;
      if (view_ != nullptr) view_->OnFileUpload(status.text, status.value);
      break;
    case TransfersIdle:
      current_upload_file_.clear();
      current_upload_queue_ = 0;
      if (view_ != nullptr) view_->OnIdle();
      break;
    case TransferError:
      QOR_LOG_DEBUG("Error: {}", qor::to_utf8_str(status.text));
      break;
    case UploadsComplete:
      current_upload_file_.clear();
      current_upload_queue_ = 0;
      if (view_ != nullptr) view_->OnUploadComplete();
      break;
    case QueueSizeChanged:
      current_upload_queue_ = status.value;
      if (view_ != nullptr) view_->OnUploadQueueUpdate(status.value);
      break;
    default:
      break;
  }
}

void TransferQueuePresenter::OnDownloadStatus(const IOStatus& status) {
  switch (status.status) {
    case TransfersIdle:
      current_download_file_.clear();
      current_download_queue_ = 0;
      if (view_ != nullptr) view_->OnIdle();
      break;
    case FileDownloadStarted:
      current_download_file_ = status.text;
      current_download_queue_ = status.value;
      if (view_ != nullptr) view_->OnFileDownload(status.text, status.value);
      break;
    case DownloadsComplete:
      current_download_file_.clear();
      current_download_queue_ = 0;
      if (view_ != nullptr) view_->OnDownloadComplete();
      break;
    case QueueSizeChanged:
      current_download_queue_ = status.value;
      if (view_ != nullptr) view_->OnDownloadQueueUpdate(status.value);
      break;
    default:
      break;
  }
}

// Two states count as scanning and every other one ends it. The result is kept for SetView.
void TransferQueuePresenter::OnCacheState(int state) {
  scanning_ = state == CacheRefreshing || state == BackupScanning;
  if (view_ != nullptr) view_->ShowScanningLoader(scanning_);
}

void TransferQueuePresenter::OnStreamFailed(Side side) {
  switch (side) {
    case Side::kUpload:
      current_upload_file_.clear();
      if (view_ != nullptr) view_->OnIdle();
      break;
    case Side::kDownload:
      current_download_file_.clear();
      if (view_ != nullptr) view_->OnIdle();
      break;
    case Side::kScanning:
      scanning_ = false;
      if (view_ != nullptr) view_->ShowScanningLoader(false);
      break;
  }
}

void TransferQueuePresenter::ShowQuotaMessage() { show_quota_message_(); }

void TransferQueuePresenter::CancelDownloads() { io_.InterruptDownload(); }

void TransferQueuePresenter::CancelUploads() { io_.InterruptUpload(); }

uint64_t TransferQueuePresenter::GetUploadedItemsCount() { return history_.get_upload_count(); }

void TransferQueuePresenter::GetUploadedItem(int64_t row, std::string& name, uint64_t& size,
                                             std::string& error) {
  history_.get_upload(static_cast<uint64_t>(row), name, size, error);
}

uint64_t TransferQueuePresenter::GetDownloadedItemsCount() { return history_.get_download_count(); }

void TransferQueuePresenter::GetDownloadedItem(int64_t row, std::string& name, uint64_t& size,
                                               std::string& error) {
  history_.get_download(static_cast<uint64_t>(row), name, size, error);
}

// The queue gives only a path, so the size is read from disk on each call. That must happen before
// the name is cut: "/docs/b.txt" is measured whole, then becomes "b.txt". An empty name gives size
// 0 without a disk lookup.
void TransferQueuePresenter::GetUploadQueueItem(uint32_t row, std::string& name, uint64_t& size) {
  queues_.get_upload_queue_item(row, name);
  size = name.empty() ? 0 : fs_.get_file_size(qor::path(name));
  name = qor::after_last(name, '/');
}

// Here the size comes from the queue record, with no disk lookup.
void TransferQueuePresenter::GetDownloadQueueItem(uint32_t row, std::string& name, uint64_t& size) {
  queues_.get_download_queue_item(row, name, size);
  name = qor::after_last(name, '/');
}

uint64_t TransferQueuePresenter::GetUploadQueueSize() { return queues_.get_upload_queue_count(); }

uint64_t TransferQueuePresenter::GetDownloadQueueSize() {
  return queues_.get_download_queue_count();
}

void TransferQueuePresenter::ClearUploadHistory() { history_.clear_uploads(); }

void TransferQueuePresenter::ClearDownloadHistory() { history_.clear_downloads(); }

// Update stands first in the condition so that the item is recorded even with no view attached.
void TransferQueuePresenter::OnWebDownload(const wxCefDownloadItem& item) {
  if (web_downloads_.Update(item) && view_ != nullptr) view_->OnWebDownload();
}

const wxCefDownloadItem& TransferQueuePresenter::GetWebDownloadItem(uint32_t row) {
  return web_downloads_.NewestFirst(row);
}

uint32_t TransferQueuePresenter::GetWebDownloadCount() { return web_downloads_.Count(); }

void TransferQueuePresenter::CancelWebDownloads() {
  web_downloads_.CancelRunning();
  if (view_ != nullptr) view_->OnWebDownload();
}

// Running downloads are cancelled while the list still holds them; after Clear, CancelRunning
// would no longer find them. The view is told twice, once for each change.
void TransferQueuePresenter::ClearWebDownloadHistory() {
  CancelWebDownloads();
  web_downloads_.Clear();
  if (view_ != nullptr) view_->OnWebDownload();
}
