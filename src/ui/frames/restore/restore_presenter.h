#ifndef UI_FRAMES_RESTORE_RESTORE_PRESENTER_H_
#define UI_FRAMES_RESTORE_RESTORE_PRESENTER_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rx/rx.h"
#include "ui/frames/restore/presenter.h"
#include "ui/frames/restore/view.h"

class CacheService;
class CloudIOService;
class Session;

namespace qor {
class entry_mapper;
class sqlitedb;
}  // namespace qor

// Reads the cache on the GUI thread through the first connection's mapper, and writes marks
// and restores through the second connection's mapper in background jobs. The jobs run on the
// reactive library's event loop, which is one thread for the process: they never overlap on
// the second connection and run in the order issued. Each job reports to the GUI thread when
// its work has committed.
class RestorePresenter : public restore::Presenter {
 public:
  // `restore_db` is the second connection, on which `writer` works; `reader` works on the
  // first one.
  RestorePresenter(Session& session, qor::sqlitedb& restore_db, CloudIOService& io,
                   CacheService& cache, qor::entry_mapper& reader, qor::entry_mapper& writer);
  // Steps still queued for the GUI thread do nothing once the presenter has gone.
  ~RestorePresenter() override;
  RestorePresenter(const RestorePresenter&) = delete;
  RestorePresenter& operator=(const RestorePresenter&) = delete;

  void SetView(restore::View* view);

  // Its job runs after the marks issued so far and counts them then: a file ticked just before
  // the click is part of the restore. The GUI thread does not wait for them; the view shows
  // its small ring meanwhile.
  bool StartRestore() override;
  bool IsCacheReady() override;
  void RefreshCache() override;
  void GetDirEntries(long long id, std::vector<qor::cloud_fs_entry>& entries) override;
  void GetRootDirEntries(std::vector<qor::cloud_fs_entry>& entries) override;
  void SelectFile(long long id, bool marked) override;
  void SelectFolder(const std::string& path, bool marked) override;
  uint64_t GetEntryCount(long long id) override;
  uint64_t GetRootEntryCount() override;
  uint64_t GetFileCount(long long id) override;
  uint64_t GetFolderCount(long long id) override;
  std::string GetFolder(long long id) override;
  std::string GetUsername() override;

  // Waits until every background job issued so far has ended; false when `timeout` passed
  // first. The GUI steps they posted may still be queued.
  bool WaitForJobs(std::chrono::milliseconds timeout);

 private:
  // Runs `work` on the event loop after every job issued before it. An exception it throws is
  // logged with `what`.
  void RunJob(const char* what, std::function<void()> work);
  void JobEnded();
  // Queues the marked files and clears the marks in one transaction; false after a rollback.
  bool QueueMarkedFiles();
  // The GUI step that ends a restore: the ring goes, and the view hears of what was queued.
  void EndRestore(bool queued);
  // A GUI step that calls the view if the presenter and a view are still there.
  std::function<void()> ForView(std::function<void(restore::View&)> call);

  Session& session_;
  qor::sqlitedb& restore_db_;
  CloudIOService& io_;
  CacheService& cache_;
  qor::entry_mapper& reader_;
  qor::entry_mapper& writer_;
  restore::View* view_ = nullptr;
  // From StartRestore until its GUI step (GUI thread only).
  bool restore_pending_ = false;

  // Expires with the presenter; posted steps check it on the GUI thread.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  rx::composite_subscription cache_states_;

  std::mutex jobs_mutex_;
  std::condition_variable jobs_done_;
  uint64_t jobs_issued_ = 0;
  uint64_t jobs_ended_ = 0;
};

#endif  // UI_FRAMES_RESTORE_RESTORE_PRESENTER_H_
