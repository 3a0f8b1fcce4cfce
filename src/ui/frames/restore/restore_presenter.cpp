/*
 * Backs the restore window: it answers the view's questions straight from the reader mapper and
 * turns marks and restores into background jobs on the writer mapper. Jobs go through RunJob,
 * which counts them in and out so that WaitForJobs can tell when those issued so far have ended.
 * Results for the view are posted back to the GUI thread, where a step runs only if alive_ has not
 * expired. A restore takes the same path: StartRestore issues the job, QueueMarkedFiles does the
 * transaction and EndRestore reports the outcome.
 */
#include "ui/frames/restore/restore_presenter.h"

#include <sqlite3.h>

#include <utility>

#include "cloud_cache/entry_mapper.h"
#include "core/session/app_session.h"
#include "log.h"
#include "service/cache_service.h"
#include "service/cloud_io_service.h"
#include "sql_transaction.h"
#include "sqlitedb.h"
#include "ui/main_thread.h"

namespace {

// Ids from the window are signed; -1 never reaches the mapper.
uint64_t as_id(long long id) { return static_cast<uint64_t>(id); }

}  // namespace

RestorePresenter::RestorePresenter(Session& session, qor::sqlitedb& restore_db, CloudIOService& io,
                                   CacheService& cache, qor::entry_mapper& reader,
                                   qor::entry_mapper& writer)
    : session_(session),
      restore_db_(restore_db),
      io_(io),
      cache_(cache),
      reader_(reader),
      writer_(writer) {
  // Every state, whatever its value, brings the browser back to the device list.
  const std::function<void()> cache_ready =
      ForView([](restore::View& view) { view.OnCacheReady(); });
  // The observer only posts: whether presenter and view still exist is checked later, when the
  // step runs on the GUI thread.
  cache_states_ = cache_.state.get_observable().subscribe(
      [cache_ready](int) { dispatch_async_main(cache_ready); });
}

RestorePresenter::~RestorePresenter() {
  // Unsubscribing comes first, so that no further cache state posts a step. The wait belongs in
  // the body because jobs use the mutex, the counters and the mapper references, which are members
  // destroyed after it.
  cache_states_.unsubscribe();
  if (!WaitForJobs(std::chrono::seconds(10))) {
    QOR_LOG_ERROR("Restore jobs still running while the presenter goes");
  }
}

void RestorePresenter::SetView(restore::View* view) {
  QOR_LOG_DEBUG("View is nullptr: {}", view == nullptr);
  view_ = view;
}

bool RestorePresenter::StartRestore() {
  // The flag falls only in EndRestore, so a second click before that step is refused and cannot
  // issue a second job.
  if (restore_pending_) return false;
  // With no mark on its way the count is known now.
  if (WaitForJobs(std::chrono::milliseconds(0)) && reader_.get_selected_file_count() == 0) {
    // Reached only if the zero timeout, which makes the wait a mere poll, found no job running.
    // With a mark still pending the count is not read here, and the job checks it instead.
    return false;
  }
  restore_pending_ = true;
  if (view_ != nullptr) view_->StartSmallAnimation();
  std::weak_ptr<int> alive = alive_;
  const auto end = [this, alive](bool queued) {
    dispatch_async_main([this, alive, queued] {
      if (!alive.expired()) EndRestore(queued);
    });
  };
  RunJob("Restore", [this, end] {
    try {
      QOR_LOG_INFO("Starting restore");
      // Earlier jobs have run: every mark asked for before the click is stored.
      if (writer_.get_selected_file_count() == 0 || !QueueMarkedFiles()) {
        end(false);
        return;
      }
      end(true);
      // Comes after the commit in QueueMarkedFiles, because other connections cannot see the new
      // rows before it.
      io_.NotifyDownloadQueue();
      QOR_LOG_INFO("Restore started.");
    } catch (...) {
      // The window must not wait for good.
      end(false);
      // Thrown on so that RunJob's error branch logs it and counts the job as ended.
      throw;
    }
  });
  return true;
}

void RestorePresenter::EndRestore(bool queued) {
  // Cleared before the view is checked: without a view the next restore must still be able to
  // start.
  restore_pending_ = false;
  if (view_ == nullptr) return;
  view_->StopSmallAnimation();
  if (!queued) return;
  QOR_LOG_DEBUG("Cache Ready");
  view_->OnCacheReady();
  view_->OnRestoreQueued();
}

bool RestorePresenter::QueueMarkedFiles() {
  qor::sql_transaction transaction(restore_db_);
  if (!transaction.active()) {
    QOR_LOG_ERROR("Restore not queued: no transaction on the restore connection");
    return false;
  }
  QOR_LOG_INFO("Filling trasfer queue");
  const bool queued = writer_.add_marked_for_restore_to_queue();
  QOR_LOG_INFO("DeselectAll");
  // The marks are cleared only if queueing succeeded. A failure of either step rolls back both, so
  // the files stay marked for another try.
  if (!queued || !writer_.deselect_all()) {
    transaction.rollback();
    QOR_LOG_ERROR("Restore not queued: {}; nothing was changed", restore_db_.get_error());
    return false;
  }
  if (transaction.commit() != SQLITE_OK) {
    QOR_LOG_ERROR("Restore not queued: the commit failed: {}", restore_db_.get_error());
    return false;
  }
  return true;
}

bool RestorePresenter::IsCacheReady() { return cache_.IsReady(); }

void RestorePresenter::RefreshCache() { cache_.UpdateCache(); }

void RestorePresenter::GetDirEntries(long long id, std::vector<qor::cloud_fs_entry>& entries) {
  reader_.list(as_id(id), entries);
}

void RestorePresenter::GetRootDirEntries(std::vector<qor::cloud_fs_entry>& entries) {
  reader_.list(entries);
}

void RestorePresenter::SelectFile(long long id, bool marked) {
  const std::function<void()> refresh = ForView([](restore::View& view) { view.RefreshLists(); });
  RunJob("Marking a file", [this, id, marked, refresh] {
    // If this throws, the refresh below is not posted and RunJob logs the error.
    writer_.select_file(as_id(id), marked);
    dispatch_async_main(refresh);
  });
}

void RestorePresenter::SelectFolder(const std::string& path, bool marked) {
  const std::function<void()> refresh = ForView([](restore::View& view) { view.RefreshLists(); });
  RunJob("Marking a folder", [this, path, marked, refresh] {
    writer_.select_folder(path, marked);
    dispatch_async_main(refresh);
  });
}

uint64_t RestorePresenter::GetEntryCount(long long id) {
  return reader_.get_entry_count(as_id(id));
}

uint64_t RestorePresenter::GetRootEntryCount() { return reader_.get_entry_count(); }

uint64_t RestorePresenter::GetFileCount(long long id) {
  // Here -1 means the whole cache and selects the overload without an id. Passed through as_id it
  // would become 18446744073709551615.
  return id == -1 ? reader_.get_file_count() : reader_.get_file_count(as_id(id));
}

uint64_t RestorePresenter::GetFolderCount(long long id) {
  return id == -1 ? reader_.get_folder_count() : reader_.get_folder_count(as_id(id));
}

std::string RestorePresenter::GetFolder(long long id) {
  std::unique_ptr<qor::cloud_folder> folder = reader_.get_folder(as_id(id));
  // An id without a folder gives an empty path.
  return folder ? folder->path : std::string();
}

std::string RestorePresenter::GetUsername() { return session_.get_user()->get_display_username(); }

bool RestorePresenter::WaitForJobs(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(jobs_mutex_);
  // The target is fixed on entry, so jobs issued during the wait do not prolong it. With 5 issued
  // and 3 ended, it returns once 5 have ended, even if a sixth has been added.
  const uint64_t issued = jobs_issued_;
  return jobs_done_.wait_for(lock, timeout, [this, issued] { return jobs_ended_ >= issued; });
}

void RestorePresenter::RunJob(const char* what, std::function<void()> work) {
  {
    // Counted before the job is handed over; otherwise WaitForJobs could miss one that is about to
    // run.
    std::lock_guard<std::mutex> lock(jobs_mutex_);
    ++jobs_issued_;
  }
  // The work runs inside the observable's body on the event loop. It either returns and completes
  // or throws into the error handler, and both ends call JobEnded, without which WaitForJobs would
  // run into its timeout. `what` is kept as a bare pointer, so it must outlive the job; the
  // callers pass string literals.
  rx::observable<>::create<int>([work = std::move(work)](rx::subscriber<int> s) {
    work();
    s.on_completed();
  })
      .subscribe_on(rx::observe_on_event_loop())
      .subscribe([](int) {},
                 [this, what](std::exception_ptr error) {
                   try {
                     std::rethrow_exception(error);
                   } catch (const std::exception& e) {
                     QOR_LOG_ERROR("{} failed: {}", what, e.what());
                   } catch (...) {
                     QOR_LOG_ERROR("{} failed", what);
                   }
                   JobEnded();
                 },
                 [this] { JobEnded(); });
}

void RestorePresenter::JobEnded() {
  // Notified under the lock: once the count is seen, the destructor may free the variable.
  std::lock_guard<std::mutex> lock(jobs_mutex_);
  ++jobs_ended_;
  jobs_done_.notify_all();
}

std::function<void()> RestorePresenter::ForView(std::function<void(restore::View&)> call) {
  std::weak_ptr<int> alive = alive_;
  return [this, alive, call = std::move(call)] {
    // The order matters: view_ is a member, so it may be read only once alive has shown that the
    // presenter still exists.
    if (alive.expired() || view_ == nullptr) return;
    call(*view_);
  };
}
