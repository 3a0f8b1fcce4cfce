/*
 * Builds the backup services around one session and one closure queue, and drives them from a
 * single thread without windows. Callbacks wired in the constructor turn service events into
 * counters and a logout flag. The waiting methods all end up in pump, which runs queued closures
 * and retests a condition until it holds, time runs out or, except during login, the session has
 * ended. A login has to come first, since it opens the database that backups and restores work on.
 * Shutdown ends the services before it closes the databases.
 */
#include "engine.h"

#include <stdexcept>
#include <utility>

#include "core/config.h"
#include "log.h"
#include "platform_paths.h"
#include "service/cache_state.h"
#include "service/engine_stop.h"
#include "service/user_database.h"
#include "sql_transaction.h"

namespace headless {

namespace {

constexpr int kPoolSize = 10;
constexpr int kUploadRetryDelayMs = 500;
constexpr auto kStopWait = std::chrono::seconds(30);
// Longest single wait in pump. Conditions such as an empty transfer queue may come true without a
// closure being posted, so they are polled at least this often.
constexpr auto kPumpSlice = std::chrono::milliseconds(20);

std::string origin_or_build(const std::string& api) {
  return api.empty() ? std::string(config::API_ENDPOINT) : api;
}

std::string ca_or_build(const std::string& ca_file) {
  return ca_file.empty() ? std::string(config::CA_FILE) : ca_file;
}

// The upload hook keeps a reference to io. The engine declares io_ before sync_, so the sync
// service that holds this hook is destroyed first.
SyncService::Hooks sync_hooks(qor::closure_queue& gui, std::thread::id gui_thread,
                              CloudIOService& io, std::chrono::milliseconds latency) {
  SyncService::Hooks hooks;
  hooks.poster = gui.poster();
  hooks.on_gui_thread = [gui_thread] { return std::this_thread::get_id() == gui_thread; };
  hooks.notify_upload = [&io] { io.NotifyUploadQueue(); };
  hooks.latency = latency;
  return hooks;
}

}  // namespace

// Members are initialised in the order the header declares them, whatever the order written here.
// backup_ is handed sync_ and cache_ before those two are constructed, so its constructor may do
// no more than keep references to them.
engine::engine(const engine_options& options)
    : gui_thread_(std::this_thread::get_id()),
      curl_(config::get_user_agent(), fs_, ca_or_build(options.ca_file)),
      http_(curl_, config::API_ENDPOINT, origin_or_build(options.api)),
      pool_(kPoolSize),
      scheduler_(pool_),
      uploader_(kUploadRetryDelayMs),
      encrypted_downloader_(crypt_),
      session_api_(session_, http_, origin_or_build(options.api)),
      cloud_api_(session_, http_, origin_or_build(options.api)),
      entries_(db_, keys_),
      restore_entries_(restore_db_, keys_),
      history_(db_),
      queue_(db_, keys_),
      session_manager_(session_, session_api_, http_, pool_, scheduler_, config::API_VERSION, true),
      io_(session_, http_, fs_, db_, uploader_, encrypted_downloader_, plain_downloader_,
          cloud_api_, history_, entries_, queue_, options.retry_delay),
      backup_(session_, fs_, db_, io_, sync_, cache_, http_, settings_io_, entries_, queue_),
      sync_(session_, fs_, db_, queue_,
            sync_hooks(gui_queue_, gui_thread_, io_, options.watcher_latency)),
      cache_(session_, settings_io_, fs_, http_, pool_, db_, entries_, cloud_api_, {},
             options.listing_row_limit) {
  curl_.set_low_speed_limit(1, static_cast<long>(options.low_speed_time.count()));
  Settings& settings = session_.GetSettings();
  // When nothing could be loaded, the settings get this machine's name and are written at once, so
  // a later start finds them.
  if (!settings_io_.Load(fs_, settings)) {
    settings.SetDeviceName(qor::get_device_name().str());
    settings_io_.Write(fs_, settings);
  }
  // The limits are read only after the settings are loaded or filled in. A caller may still
  // replace them afterwards through http().
  http_.set_max_send_speed(settings.GetUploadLimit());
  http_.set_max_recv_speed(settings.GetDownloadLimit());
  sync_.SetRescanHandler([this](const std::string& folder) { backup_.RescanFolder(folder); });
  session_states_ =
      session_manager_.on_state_change().get_observable().subscribe([this](qor::session_state s) {
        if (s != qor::session_state::logged_out) return;
        // As the application does on a logout, minus the windows.
        logged_out_ = true;
        StopEngine({backup_, sync_, io_, cache_});
      });
  // The counters only grow. A waiter takes its target before it starts the work, then waits for
  // the counter to reach it.
  cache_states_ = cache_.state.get_observable().subscribe([this](int state) {
    if (state == BackupScanDone) ++scans_done_;
    if (state == CacheReady) ++refreshes_done_;
  });
}

engine::~engine() { shut_down(); }

// The order matters: the session and its requests end first, then the services, and the databases
// close only when the services have been told to terminate.
void engine::shut_down() {
  if (shut_down_) return;
  shut_down_ = true;
  QOR_LOG_INFO("OnExit procedure, terminating services");
  session_manager_.silent_logout();
  session_manager_.terminate_requests();
  TerminateEngine({backup_, sync_, io_, cache_}, kStopWait);
  cache_states_.unsubscribe();
  session_states_.unsubscribe();
  CloseUserDatabase(keys_, db_, restore_db_);
  // No part of the program makes this file; a missing one is no error.
  fs_.rm(qor::get_settings_path().str() + "/" + config::DB_TQ_PATH);
  QOR_LOG_INFO("Terminated");
}

void engine::login(const std::string& user, const std::string& password,
                   std::chrono::milliseconds timeout) {
  struct outcome {
    std::mutex mutex;
    bool done = false;
    std::exception_ptr error;
  };
  // Shared with both callbacks, so one that arrives after a timeout still finds the outcome alive
  // when login has already thrown.
  auto result = std::make_shared<outcome>();
  session_manager_.login(
      user, password,
      [result](std::exception_ptr error) {
        std::lock_guard<std::mutex> lock(result->mutex);
        result->error = error;
        result->done = true;
      },
      [result] {
        std::lock_guard<std::mutex> lock(result->mutex);
        result->done = true;
      });
  // A logout does not end this wait: the flag may still be set from an earlier session and is
  // cleared only once the login has succeeded.
  const bool ended = pump(
      [&result] {
        std::lock_guard<std::mutex> lock(result->mutex);
        return result->done;
      },
      timeout, false);
  if (!ended) throw std::runtime_error("The login did not finish in time");
  if (result->error) std::rethrow_exception(result->error);
  logged_out_ = false;
  open_user_database();
}

void engine::open_user_database() {
  database_path_ = UserDatabasePath(session_.get_user()->get_username());
  OpenUserDatabase(session_, fs_, keys_, db_, restore_db_);
}

std::string engine::database_path() const { return database_path_; }

uint64_t engine::start_backup(const std::unordered_set<std::string>& folders) {
  {
    auto guard = session_.GetSettings().Lock();
    session_.GetUserSettings().SetFoldersToBackup(folders);
  }
  // Both baselines are read before the run starts. With 2 scans finished the target is 3; read
  // after StartBackup, the counter might already include this run, and the caller would wait for a
  // scan too many.
  const uint64_t target = scans_done_.load() + 1;
  failures_before_ = cache_.FailedRefreshes();
  backup_.StartBackup(folders);
  return target;
}

// The wait also ends on a failed refresh, so the second test is what turns that case into false.
bool engine::wait_for_scans(uint64_t count, std::chrono::milliseconds timeout) {
  // A run whose refresh failed would wait for a later refresh that nothing here asks for.
  return pump_until([this, count] { return scans_done_.load() >= count || refresh_failed(); },
                    timeout) &&
         !refresh_failed();
}

bool engine::refresh_cache(std::chrono::milliseconds timeout) {
  const uint64_t target = refreshes_done_.load() + 1;
  failures_before_ = cache_.FailedRefreshes();
  cache_.UpdateCache();
  return pump_until([this, target] { return refreshes_done_.load() >= target || refresh_failed(); },
                    timeout) &&
         !refresh_failed();
}

void engine::cancel_work() {
  backup_.CancelOngoingBackup();
  cache_.Reset();
  io_.Interrupt();
}

bool engine::restore_all(const std::string& folder, std::chrono::milliseconds timeout) {
  if (!refresh_cache(timeout)) return false;
  {
    auto guard = session_.GetSettings().Lock();
    session_.GetUserSettings().SetDownloadPath(folder);
  }
  restore_entries_.select_folder(session_.get_user()->get_username(), true);
  {
    // Queuing the marked files and clearing the marks are committed together, so the marks are not
    // left behind for files already queued.
    qor::sql_transaction transaction(restore_db_);
    restore_entries_.add_marked_for_restore_to_queue();
    restore_entries_.deselect_all();
    transaction.commit();
  }
  // Sent after the commit, so the download side finds the new rows. True means the files are
  // queued, not that they have arrived.
  io_.NotifyDownloadQueue();
  return true;
}

bool engine::wait_for_transfers(std::chrono::milliseconds timeout) {
  return pump_until(
      [this] {
        // The idle check comes last and with a zero wait, so it does not hold up the pump. Empty
        // queues alone would not show that the workers have finished.
        return queue_.get_upload_queue_count() == 0 && queue_.get_delete_queue_count() == 0 &&
               queue_.get_download_queue_count() == 0 && io_.WaitIdle(std::chrono::milliseconds(0));
      },
      timeout);
}

bool engine::pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return pump(done, timeout, true);
}

bool engine::pump(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                  bool stop_on_logout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Closures run before the condition is tested, and the condition before the logout and the
    // deadline. Work that completes in the last slice therefore still counts, and even a zero
    // timeout gets one full pass.
    gui_queue_.run_pending();
    if (done()) return true;
    if (stop_on_logout && logged_out_) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // Never sleeps past the deadline: with 7 ms left it waits 7 ms, not the full slice.
    gui_queue_.wait(std::min<std::chrono::milliseconds>(
        kPumpSlice, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)));
  }
}

}  // namespace headless
