/*
 * Drains two database queues on one background thread, deletions before uploads. WorkerThread
 * calls RunPass, which runs Pass and turns whatever it throws into a rest: sleep or back-off. A
 * popped row has already left the queue, so a file gets another try from here only through
 * Requeue. Each request runs inside a WorkerCancel::Attached scope, which lets Interrupt and Stop
 * end it from another thread. Progress and failures leave through Emit, and the outcome of a file
 * goes to the history.
 */
#include "service/upload_worker.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include "cloud/api_paths.h"
#include "cloud/cloud_file.h"
#include "cloud/cloud_fs_api.h"
#include "cloud/cloud_name.h"
#include "cloud/uploader.h"
#include "cloud_cache/history_mapper.h"
#include "cloud_cache/queue_mapper.h"
#include "core/config.h"
#include "core/session/app_session.h"
#include "core/settings/user_settings.h"
#include "file_error.h"
#include "fs.h"
#include "http_error.h"
#include "log.h"
#include "sql_transaction.h"
#include "string_utils.h"

namespace {

constexpr int kCancelled = WorkerCancel::kCancelled;
// The encryption tag every stored file carries.
constexpr uint64_t kTagSize = 16;

}  // namespace

// The cancel object binds a reference to the thread member before that member is constructed,
// which works because its constructor only stores it.
UploadWorker::UploadWorker(Session& session, qor::http& http, qor::fs& fs, qor::sqlitedb& db,
                           qor::uploader& uploader, qor::cloud_fs_api& api,
                           qor::io_history_mapper& history, qor::queue_mapper& queue,
                           rx::subjects::subject<IOStatus>& status,
                           qor::transfer_progress& progress, std::chrono::milliseconds retry_delay)
    : session_(session),
      http_(http),
      fs_(fs),
      db_(db),
      uploader_(uploader),
      api_(api),
      history_(history),
      queue_(queue),
      status_(status),
      progress_(progress),
      cancel_(http, thread_),
      thread_([this] { return RunPass(); }, [this] { return HasWork(); }, retry_delay,
              "Terminating upload IO service",
              // The stream ends with the loop; a later Notify emits into the ended stream.
              [this] { status_.get_subscriber().on_completed(); }) {
  // Comes last, since the first pass may run at once and uses every member.
  thread_.Start();
}

UploadWorker::~UploadWorker() {
  // The thread's own destructor joins it.
  Stop();
}

// The count is read and emitted with the thread's mutex held. A subscriber that reacts on the
// calling thread must therefore not call Notify, Stop or WaitIdle from its handler, or it would
// wait for itself.
void UploadWorker::Notify() {
  thread_.Notify([this] { Emit(QueueSizeChanged, queue_.get_upload_queue_count()); });
}

void UploadWorker::Interrupt() {
  // Cancel before the transaction: a delete batch holds the connection through its request.
  cancel_.Interrupt([this] {
    // One transaction, so that both queues become empty together.
    qor::sql_transaction transaction(db_);
    queue_.clear_delete_queue();
    queue_.clear_upload_queue();
    transaction.commit();
  });
}

// The order matters: a request that attaches after the cancel finds the thread no longer live and
// gives up by itself.
void UploadWorker::Stop() {
  thread_.Stop();
  cancel_.Cancel();
}

// Reports nothing while logged out, even if rows remain; otherwise the thread would run one empty
// pass after another instead of sleeping.
bool UploadWorker::HasWork() {
  return session_.is_logged_in() &&
         (queue_.get_upload_queue_count() > 0 || queue_.get_delete_queue_count() > 0);
}

// Nothing may escape from here: WorkerThread::Run does not catch, and an exception leaving a
// std::thread function ends the process.
WorkerThread::Rest UploadWorker::RunPass() {
  try {
    return Pass();
  } catch (const qor::http_error& e) {
    // Sleep is not final: WorkerThread asks HasWork next, so rows queued since the interrupt start
    // a new pass without waiting for a notify.
    if (e.get_code() == kCancelled) return WorkerThread::Rest::kSleep;
    QOR_LOG_ERROR("Upload pass failed, http error: {}", e.what());
    Emit(TransferError, 0, qor::to_utf16_str_lossy(e.what()));
  } catch (const std::exception& e) {
    QOR_LOG_ERROR("Upload pass failed: {}", e.what());
    Emit(TransferError, 0, qor::to_utf16_str_lossy(e.what()));
  } catch (...) {
    QOR_LOG_ERROR("Upload pass failed with an unknown error");
    Emit(TransferError, 0, L"Unknown error");
  }
  return WorkerThread::Rest::kBackoff;
}

WorkerThread::Rest UploadWorker::Pass() {
  WorkerThread::Rest rest = WorkerThread::Rest::kSleep;
  // Nothing goes out while nobody is logged in: the guest has no key of its own.
  if (session_.is_logged_in()) {
    {
      // The scope covers just this request; the delete batches and uploads below attach for
      // themselves.
      WorkerCancel::Attached attached(cancel_);
      api_.no_browse();
    }
    while (thread_.live()) {
      Emit(UploadPassStarted);
      // Checked again before each upload, so a deletion queued during a long upload goes out
      // before the next file. A failed batch holds back the uploads too, until the back-off is
      // over.
      if (!DeleteBatches()) {
        rest = WorkerThread::Rest::kBackoff;
        break;
      }
      std::unique_ptr<qor::cloud_file> file = PopUpload();
      // The mapper re-reads its count when a pop finds nothing, so a stale count ends here.
      if (!file) break;
      if (!Refuse(*file)) Upload(*file);
      if (queue_.get_upload_queue_count() == 0 && queue_.get_delete_queue_count() == 0) break;
    }
  } else {
    // A logged-out pass also emits its start, so listeners see the same codes as for a pass with
    // empty queues.
    Emit(UploadPassStarted);
  }
  // A failed delete batch gets here as well. An exception skips both codes, and RunPass then emits
  // TransferError unless it was a cancel.
  Emit(UploadsComplete);
  Emit(TransfersIdle);
  return rest;
}

// The transaction stays open through the request, so the rows are given up only once the cloud has
// accepted the batch; a failure rolls them back for the next pass. With 25000 rows queued, the
// batches hold 10000, 10000 and 5000 paths.
bool UploadWorker::DeleteBatches() {
  while (thread_.live() && queue_.get_delete_queue_count() > 0) {
    qor::sql_transaction batch(db_);
    std::vector<std::string> paths;
    queue_.fetch_to_delete_batch(paths, kDeleteBatchSize);
    // A positive count with no rows behind it would loop here without end, so it counts as a
    // failure and leads to the back-off.
    if (paths.empty()) return false;
    QOR_LOG_INFO("Deleting {} files", paths.size());
    try {
      WorkerCancel::Attached attached(cancel_);
      api_.move_to_trash(paths);
      batch.commit();
    } catch (const qor::http_error& e) {
      // A cancel comes with an interrupt that empties the queue anyway.
      if (e.get_code() == kCancelled) {
        batch.commit();
        return true;
      }
      QOR_LOG_ERROR("Delete failed with error: {}", e.what());
      batch.rollback();
      return false;
    } catch (const std::exception& e) {
      QOR_LOG_ERROR("Delete failed with error: {}", e.what());
      batch.rollback();
      return false;
    }
  }
  return true;
}

// The pop is committed before the transfer starts, so the shared connection is not held in a
// transaction during an upload.
std::unique_ptr<qor::cloud_file> UploadWorker::PopUpload() {
  std::unique_ptr<qor::cloud_file> file;
  {
    qor::sql_transaction transaction(db_);
    qor::path path;
    unsigned int attempts = 0;
    queue_.pop_upload_queue(path, attempts);
    transaction.commit();
    if (path.str().empty()) return nullptr;
    file = std::make_unique<qor::cloud_file>();
    file->local_path = path;
    file->attempts = attempts;
  }
  file->make_cloud_path(session_, session_.GetSettings().GetDeviceName());
  file->local_root = BackupFolderOf(file->local_path);
  // Read now and not at queueing time, so the quota check and the history use the size the file
  // has just before its upload.
  fs_.get_file_info(file->local_path, file->size, file->modified);
  return file;
}

qor::path UploadWorker::BackupFolderOf(const qor::path& local) {
  // A folder the user chose may itself be reached through links; nothing below it may. A file
  // outside every backup folder (a dropped one) is read without links from the root on.
  std::string root;
  const UserSettings settings = session_.CopyUserSettings();
  for (const std::string& folder : settings.GetFoldersToBackup()) {
    // The longest match wins: with "/data" and "/data/docs" both chosen, "/data/docs/a.txt" gets
    // "/data/docs", whatever their order in the list.
    if (folder.size() > root.size() && local.is_sub_folder_of(qor::path(folder))) root = folder;
  }
  return qor::path(root);
}

bool UploadWorker::Refuse(const qor::cloud_file& file) {
  // Every queue leads here: the scan, the folder watchers and re-queued failures.
  const char* fault = qor::cloud_name_fault(file.local_path);
  if (fault == nullptr) return false;
  QOR_LOG_WARN("Not uploaded, {}: \"{}\"", fault, file.local_path.str());
  // The history shows names as text; '\' is part of the name here, not a separator.
  const std::string name =
      qor::to_utf8_str(qor::to_utf16_str_lossy(qor::after_last(file.local_path.str(), '/')));
  history_.insert_upload(name, file.size, fault);
  return true;
}

// A cancel leaves no trace, and other network errors are recorded without a new try. A file that
// changed, or a logic error, is queued again and reaches the history only when its tries are used
// up. Exceptions not caught here go on to RunPass and cause a back-off.
void UploadWorker::Upload(qor::cloud_file& file) {
  Emit(FileUploadStarted, queue_.get_upload_queue_count(),
       qor::to_utf16_str_lossy(file.local_path.get_name_u8()));
  QOR_LOG_INFO("Upload \"{}\" {}", file.local_path.str(), qor::to_byte_size_str(file.size));
  if (!CheckQuota(file.size)) return;
  const std::string name = file.local_path.get_name_u8();
  try {
    // Taken before the transfer, so the used space is added to the user who started the upload
    // even if the session changes meanwhile.
    std::shared_ptr<qor::user> user = session_.get_user();
    {
      WorkerCancel::Attached attached(cancel_);
      // Asked after attaching, so a cancel from here on reaches this request. The code makes a
      // lost login end as quietly as a cancel.
      if (!session_.is_logged_in()) throw qor::http_error("Logged out", kCancelled);
      uploader_.upload(session_, http_, config::get_api_url(qor::API_UPLOAD), fs_, file, progress_);
    }
    QOR_LOG_INFO("Uploaded, {} to go", queue_.get_upload_queue_count());
    // The tag takes up cloud space too: a file of 1000 bytes counts as 1016, the same sum
    // CheckQuota tests.
    user->add_used_space(file.size + kTagSize);
    history_.insert_upload(name, file.size, "");
  } catch (const qor::http_error& e) {
    if (e.get_code() == kCancelled) return;
    QOR_LOG_ERROR("Upload Error, http error: {}", e.what());
    history_.insert_upload(name, file.size, "Network error");
  } catch (const qor::file_changed_error& e) {
    QOR_LOG_ERROR("Upload Error, file error: {}", e.what());
    // Its final chunk was not sent, so the cloud keeps what it had; the new version goes next.
    if (!Requeue(file)) history_.insert_upload(name, file.size, "File changed while uploading");
    Emit(TransferError, 0, qor::to_utf16_str_lossy(e.what()));
  } catch (const qor::file_error& e) {
    QOR_LOG_ERROR("Upload Error, file error: {}", e.what());
    history_.insert_upload(name, file.size, "Failed to read file.");
    Emit(TransferError, 0, qor::to_utf16_str_lossy(e.what()));
  } catch (const std::logic_error& e) {
    QOR_LOG_ERROR("Upload Error, logic error: {}", e.what());
    if (!Requeue(file)) history_.insert_upload(name, file.size, "Upload failed");
    Emit(TransferError, 0, qor::to_utf16_str_lossy(e.what()));
  }
}

// A file queued with 0 attempts comes back with 1, 2 and 3; at 3 the test refuses, so it is tried
// four times in all. On false nothing is written, and the caller records the failure.
bool UploadWorker::Requeue(const qor::cloud_file& file) {
  if (file.attempts > kMaxRequeueAttempts) {
    QOR_LOG_WARN("Maximum retries reached");
    return false;
  }
  qor::sql_transaction transaction(db_);
  queue_.add_to_upload_queue(file.local_path, file.attempts + 1);
  transaction.commit();
  return true;
}

bool UploadWorker::CheckQuota(uint64_t size) {
  const uint64_t need = size + kTagSize;
  auto fits = [need](const qor::user& user) {
    const uint64_t total = user.get_total_space();
    // Written as a subtraction because used plus need could wrap around. The first test keeps
    // total - need from wrapping in turn. With total 100, used 90 and need 20, 90 <= 80 fails.
    return need <= total && user.get_used_space() <= total - need;
  };
  std::shared_ptr<qor::user> user = session_.get_user();
  if (fits(*user)) return true;
  QOR_LOG_WARN("Detected overquota, will recheck with cloud server. Used: {}, File: {}, Total: {}",
               user->get_used_space(), need, user->get_total_space());
  {
    WorkerCancel::Attached attached(cancel_);
    api_.no_browse();
  }
  // Fetched again, as the refresh may have given the session another user object.
  user = session_.get_user();
  if (fits(*user)) return true;
  QOR_LOG_WARN("Overquota confirmed. Used: {}, File: {}, Total: {}", user->get_used_space(), need,
               user->get_total_space());
  Emit(QuotaExceeded);
  // Runs on the worker thread itself, after the scope above has detached. With both queues empty,
  // the pass ends when Upload returns.
  Interrupt();
  return false;
}

void UploadWorker::Emit(int32_t code, uint64_t value, std::wstring text) {
  status_.get_subscriber().on_next(IOStatus{code, value, std::move(text)});
}
