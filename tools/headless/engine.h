#ifndef QOR_HEADLESS_ENGINE_H_
#define QOR_HEADLESS_ENGINE_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>

#include "ccmcrypt_handler_impl.h"
#include "closure_queue.h"
#include "cloud/chunked_uploader.h"
#include "cloud/cloud_fs_api_impl.h"
#include "cloud/encrypted_downloader.h"
#include "cloud/session_api_impl.h"
#include "cloud/session_manager_impl.h"
#include "cloud/session_state.h"
#include "cloud/unencrypted_downloader.h"
#include "cloud_cache/cache_schema.h"
#include "cloud_cache/entry_mapper.h"
#include "cloud_cache/history_mapper.h"
#include "cloud_cache/queue_mapper.h"
#include "core/session/app_session.h"
#include "core/settings/settings_io_impl.h"
#include "curl_http.h"
#include "fs_impl.h"
#include "rebased_http.h"
#include "rx/rx.h"
#include "scheduler_impl.h"
#include "service/backup_service.h"
#include "service/cache_service.h"
#include "service/cloud_io_service.h"
#include "service/sync_service.h"
#include "sqlitedb.h"
#include "thread_pool_impl.h"

namespace headless {

struct engine_options {
  // The service origin, without a trailing '/'; empty: the build's.
  std::string api;
  // PEM file of the authorities that sign the service; empty: the build's setting.
  std::string ca_file;
  // How long the folder watchers gather changes before they hand them over.
  std::chrono::milliseconds watcher_latency{4000};
  // The transfer workers' pause after a failure outside the per-file handling.
  std::chrono::milliseconds retry_delay{5000};
  // A transfer that moves no byte for this long ends as a network error.
  std::chrono::seconds low_speed_time{60};
  // Rows one cache listing may bring before the refresh fails.
  uint64_t listing_row_limit = CacheService::kMaxListedRows;
};

// The backup engine without windows, composed the way the application composes it: every
// long-lived object by value, built in the application's order. The thread that builds the
// engine plays the GUI thread: watcher events and other work posted to the GUI thread run
// only while that thread waits in one of the waiting calls below, all of which pump.
class engine {
 public:
  explicit engine(const engine_options& options);
  // Stops everything in the order of the application's exit, then closes the databases.
  ~engine();
  engine(const engine&) = delete;
  engine& operator=(const engine&) = delete;

  // Logs in, then opens the user's database with fresh transfer tables. Throws the login's
  // failure, or std::runtime_error on timeout.
  void login(const std::string& user, const std::string& password,
             std::chrono::milliseconds timeout);

  // Makes `folders` the user's backup folders and starts a backup run over them. Returns the
  // number of finished scans to wait for with wait_for_scans.
  uint64_t start_backup(const std::unordered_set<std::string>& folders);
  // Pumps until `count` scans have ended; false on timeout, or once the run's cache refresh
  // has failed (see refresh_failed).
  bool wait_for_scans(uint64_t count, std::chrono::milliseconds timeout);
  // Refreshes the cache; false when no refresh committed in time, or the refresh failed.
  bool refresh_cache(std::chrono::milliseconds timeout);
  // Whether a cache refresh failed since the last start_backup or refresh_cache.
  bool refresh_failed() const { return cache_.FailedRefreshes() > failures_before_.load(); }
  // Cancels the backup run, the cache refresh and the transfers, and empties the queues, so that
  // nothing holds the database any longer than its current request.
  void cancel_work();
  // Refreshes the cache, then queues every cached file for a restore into `folder`, which
  // becomes the download folder. False when the refresh did not commit in time.
  bool restore_all(const std::string& folder, std::chrono::milliseconds timeout);
  // Pumps until every queue is empty and both transfer workers sleep; false on timeout.
  bool wait_for_transfers(std::chrono::milliseconds timeout);
  // Pumps until `done` holds (checked between closures); false on timeout, and at once once
  // the session has ended (a refused relogin logs out), since nothing would move any more.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  // The per-user database file of the user logged in.
  std::string database_path() const;
  uint64_t scans_done() const { return scans_done_.load(); }
  bool logged_out() const { return logged_out_.load(); }

  Session& session() { return session_; }
  qor::fs& fs() { return fs_; }
  qor::http& http() { return http_; }
  qor::sqlitedb& db() { return db_; }
  qor::entry_mapper& entries() { return entries_; }
  qor::queue_mapper& queue() { return queue_; }
  qor::io_history_mapper& history() { return history_; }
  CloudIOService& io() { return io_; }
  BackupService& backup() { return backup_; }
  SyncService& sync() { return sync_; }
  CacheService& cache() { return cache_; }
  qor::session_manager_impl& session_manager() { return session_manager_; }

 private:
  bool pump(const std::function<bool()>& done, std::chrono::milliseconds timeout,
            bool stop_on_logout);
  void open_user_database();
  void shut_down();

  const std::thread::id gui_thread_;
  qor::closure_queue gui_queue_;

  qor::fs_impl fs_;
  Session session_;
  SettingsIOImpl settings_io_;
  qor::ccmcrypt_handler_impl crypt_;
  qor::curl_http curl_;
  qor::rebased_http http_;
  qor::thread_pool_impl pool_;
  qor::scheduler_impl scheduler_;
  qor::sqlitedb db_;
  qor::sqlitedb restore_db_;
  qor::chunked_uploader uploader_;
  qor::encrypted_downloader encrypted_downloader_;
  qor::unencrypted_downloader plain_downloader_;
  qor::session_api_impl session_api_;
  qor::cloud_fs_api_impl cloud_api_;
  qor::cache keys_;
  qor::entry_mapper entries_;
  qor::entry_mapper restore_entries_;
  qor::io_history_mapper history_;
  qor::queue_mapper queue_;
  qor::session_manager_impl session_manager_;
  CloudIOService io_;
  BackupService backup_;
  SyncService sync_;
  CacheService cache_;

  std::string database_path_;
  std::atomic<uint64_t> scans_done_{0};
  std::atomic<uint64_t> refreshes_done_{0};
  std::atomic<uint64_t> failures_before_{0};
  std::atomic<bool> logged_out_{false};
  rx::composite_subscription cache_states_;
  rx::composite_subscription session_states_;
  bool shut_down_ = false;
};

}  // namespace headless

#endif  // QOR_HEADLESS_ENGINE_H_
