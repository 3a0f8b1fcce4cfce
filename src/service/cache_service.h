#ifndef QOR_CACHE_SERVICE_H_
#define QOR_CACHE_SERVICE_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "cloud/log_record.h"
#include "http_cancel_flag.h"
#include "rx/rx.h"
#include "service/cache_state.h"

class Session;
class SettingsIO;

namespace qor {
class cloud_fs_api;
class entry_mapper;
class fs;
class http;
class sqlitedb;
class thread_pool;
}  // namespace qor

// Keeps the local mirror of the cloud tree (`Dir`, `DirEntry`) in step with the service. The
// first refresh of a user lists every cloud file; later ones replay the change log since the
// last refresh (less a 5-minute overlap) and list again only when the log holds new files.
//
// Refresh jobs run on the thread pool, one at a time: a new request cancels the transfers of
// the job in flight and waits for it to unwind before it starts, and requests made while a job
// is still waiting to start are folded into that job. Each job runs in one transaction of its
// own on the shared connection and commits or rolls back only its own work.
//
// `state` carries `CacheState` values. Subscribers run on the emitting pool worker, inside the
// emission, and may emit on it, subscribe or unsubscribe from there; no value is replayed.
class CacheService {
 public:
  // Unix time in seconds; replaceable so that tests can fix the clock.
  using clock_fn = std::function<int64_t()>;
  // Rows one listing may bring, far above any real account: rows of empty files bound no byte
  // count, and a service sending new ones for ever would fill the transaction without end.
  static constexpr uint64_t kMaxListedRows = 5000000;

  CacheService(Session& session, SettingsIO& settings_io, qor::fs& fs, qor::http& http,
               qor::thread_pool& pool, qor::sqlitedb& db, qor::entry_mapper& entries,
               qor::cloud_fs_api& api, clock_fn clock = {},
               uint64_t max_listed_rows = kMaxListedRows);
  // Cancels the job in flight and waits for every queued or running job to end; the pool
  // must still be running.
  ~CacheService();
  CacheService(const CacheService&) = delete;
  CacheService& operator=(const CacheService&) = delete;

  // Cancels the transfers of the refresh in flight and queues a new refresh. Returns at once.
  void UpdateCache();
  // True once a refresh has committed (or after `Interrupt`), until `Reset`.
  bool IsReady();
  // Cancels the refresh in flight, and any still waiting to start; the cache counts as ready.
  void Interrupt();
  // Cancels the refresh in flight, and any still waiting to start; the cache is not ready.
  void Reset();
  // Waits until no refresh job is queued or running (with the backup scan it runs inside);
  // false on timeout. Logout and exit call it after `Reset`, before the connection closes.
  bool WaitIdle(std::chrono::milliseconds timeout);

  rx::subjects::subject<int> state;

  // Refresh jobs that started and failed on their own (not cancelled by a newer request or a
  // reset); a caller waiting for `CacheReady` learns from it that no refresh will bring it.
  uint64_t FailedRefreshes() const { return failed_.load(); }

 private:
  void RunJob();
  void Refresh(uint64_t generation);
  // Pages through the listing of files changed since `since`; the count of files received.
  // Throws when the job is cancelled (checked between pages) or when a page brings nothing new:
  // the same rows as an earlier page, more bytes than the account can hold, or more rows than
  // `max_listed_rows_`.
  uint64_t ListFiles(int64_t since, uint64_t generation);
  bool ExceedsAccount(uint64_t listed_bytes) const;
  void CountFailure(uint64_t generation);
  void ReplayLog(const qor::log_records& records);
  void StoreDevices(const std::string& username);
  void StoreLastUpdate(const std::string& username, int64_t now);

  Session& session_;
  SettingsIO& settings_io_;
  qor::fs& fs_;
  qor::http& http_;
  qor::thread_pool& pool_;
  qor::sqlitedb& db_;
  qor::entry_mapper& entries_;
  qor::cloud_fs_api& api_;
  clock_fn clock_;
  const uint64_t max_listed_rows_;

  std::atomic<bool> ready_{false};
  std::atomic<uint64_t> failed_{0};
  qor::http_cancel_flag cancel_;

  // Held by the running job for its whole length.
  std::mutex run_mutex_;
  // Guards the three below.
  std::mutex queue_mutex_;
  std::condition_variable idle_;
  // A job is queued on the pool and has not taken over the request yet.
  bool job_waiting_ = false;
  // The cancel generation of the latest request folded into the waiting job.
  uint64_t waiting_generation_ = 0;
  // Jobs pushed to the pool and not yet ended.
  int jobs_ = 0;
};

#endif  // QOR_CACHE_SERVICE_H_
