#include "service/cache_service.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cloud/cloud_fs_api.h"
#include "cloud/device.h"
#include "cloud/log_record.h"
#include "cloud/user.h"
#include "cloud_cache/entry_mapper.h"
#include "core/session/app_session.h"
#include "core/settings/settings_io.h"
#include "log.h"
#include "sql_transaction.h"
#include "string_utils.h"
#include "thread_pool.h"

namespace {

constexpr uint64_t kPageSize = 10000;
// A listing may name up to this many times the bytes the account holds (see ExceedsAccount).
constexpr uint64_t kAccountMargin = 2;
// Changes made while the previous refresh ran are seen again.
constexpr int64_t kOverlapSeconds = 300;

int64_t system_clock_now() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace

CacheService::CacheService(Session& session, SettingsIO& settings_io, qor::fs& fs, qor::http& http,
                           qor::thread_pool& pool, qor::sqlitedb& db, qor::entry_mapper& entries,
                           qor::cloud_fs_api& api, clock_fn clock, uint64_t max_listed_rows)
    : session_(session),
      settings_io_(settings_io),
      fs_(fs),
      http_(http),
      pool_(pool),
      db_(db),
      entries_(entries),
      api_(api),
      clock_(clock ? std::move(clock) : clock_fn(system_clock_now)),
      max_listed_rows_(max_listed_rows),
      cancel_(http, false) {}

CacheService::~CacheService() {
  cancel_.cancel();
  std::unique_lock<std::mutex> lock(queue_mutex_);
  idle_.wait(lock, [this] { return jobs_ == 0; });
}

void CacheService::UpdateCache() {
  QOR_LOG_INFO("Updating cache");
  cancel_.cancel();
  std::lock_guard<std::mutex> lock(queue_mutex_);
  waiting_generation_ = cancel_.generation();
  if (job_waiting_) return;  // That job has not started yet and now serves this request.
  job_waiting_ = true;
  ++jobs_;
  pool_.push([this] { RunJob(); });
}

bool CacheService::IsReady() { return ready_.load(); }

void CacheService::Interrupt() {
  cancel_.cancel();
  std::lock_guard<std::mutex> lock(queue_mutex_);
  ready_ = true;
}

void CacheService::Reset() {
  cancel_.cancel();
  std::lock_guard<std::mutex> lock(queue_mutex_);
  ready_ = false;
}

bool CacheService::WaitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(queue_mutex_);
  return idle_.wait_for(lock, timeout, [this] { return jobs_ == 0; });
}

void CacheService::RunJob() {
  {
    // A cancelled job may still be rolling back; its transaction must end before ours begins.
    std::lock_guard<std::mutex> run(run_mutex_);
    uint64_t generation;
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      generation = waiting_generation_;
      job_waiting_ = false;
    }
    Refresh(generation);
  }
  std::lock_guard<std::mutex> lock(queue_mutex_);
  --jobs_;
  // Under the lock: the destructor may free the condition variable as soon as it sees 0.
  idle_.notify_all();
}

void CacheService::Refresh(uint64_t generation) {
  if (generation != cancel_.generation()) {
    QOR_LOG_INFO("Cache refresh cancelled before it started");
    return;
  }
  state.get_subscriber().on_next(CacheRefreshing);
  QOR_LOG_INFO("Starting cache refresh");
  qor::http_cancel_attachment attached(cancel_, generation);

  // The user whose cache this is; the stored time must not go to whoever is logged in later.
  const std::string username = session_.get_user()->get_username();
  const int64_t last = session_.CopyUserSettings().GetLastCacheUpdate();
  const int64_t since = last - kOverlapSeconds;
  QOR_LOG_INFO("Last cache update was at {} ({}), with 5 minute tolerance {} ({})", last,
               qor::to_time_str(last), since, qor::to_time_str(since));
  try {
    const int64_t now = clock_();
    uint64_t received = 0;
    bool browse_required = false;
    qor::log_records records;
    // The change log is fetched before the transaction, so the connection is not held for it.
    if (last == 0) {
      QOR_LOG_INFO("Getting cloud files");
    } else {
      QOR_LOG_INFO("Getting logs...");
      api_.log(since, now, browse_required, records);
      QOR_LOG_INFO("Log actions: {}", records.size());
    }
    qor::sql_transaction transaction(db_);
    if (last == 0) {
      received = ListFiles(0, generation);
    } else {
      ReplayLog(records);
      if (browse_required) {
        QOR_LOG_INFO("Browse is required. Getting cloud files");
        received = ListFiles(since, generation);
      } else {
        api_.no_browse();
      }
    }
    QOR_LOG_INFO("Populated cache {}", received);
    QOR_LOG_INFO("Cache refresh complete");
    StoreDevices(username);
    if (transaction.commit() != SQLITE_OK) throw std::runtime_error("the cache was not committed");
    {
      // A Reset or a newer request since this job began: the refresh does not speak for them.
      std::lock_guard<std::mutex> lock(queue_mutex_);
      if (cancel_.generation() == generation) ready_ = true;
    }
    QOR_LOG_INFO("New last update is {} ({})", now, qor::to_time_str(now));
    // The backup scan runs inside this emission, to its end.
    state.get_subscriber().on_next(CacheReady);
    StoreLastUpdate(username, now);
  } catch (const std::exception& e) {
    QOR_LOG_ERROR("Cache failed with exception: {}", e.what());
    CountFailure(generation);
  } catch (...) {
    QOR_LOG_ERROR("Cache failed with exception: {}", "unknown");
    CountFailure(generation);
  }
}

void CacheService::CountFailure(uint64_t generation) {
  // A job cancelled by a newer request or a reset did not fail on its own.
  std::lock_guard<std::mutex> lock(queue_mutex_);
  if (cancel_.generation() == generation) ++failed_;
}

uint64_t CacheService::ListFiles(int64_t since, uint64_t generation) {
  uint64_t received = 0;
  uint64_t listed_bytes = 0;
  uint64_t listed_rows = 0;
  // A service that ignores the offset, or cycles, would be paged through for ever, inside the
  // transaction: each page must differ from every earlier one.
  std::unordered_set<uint64_t> pages;
  for (uint64_t offset = 0;; offset += kPageSize) {
    if (cancel_.generation() != generation) throw std::runtime_error("The listing was cancelled");
    // Rows the listing skips (files in the trash) do not end the paging: only an empty page does.
    const qor::listing_page page = api_.browse(
        [this, &received, &listed_bytes](std::unique_ptr<qor::cloud_file>&& file, qor::c_FileType) {
          if (!file) return;
          ++received;
          listed_bytes += file->size;
          entries_.insert_file(*file);
        },
        since, kPageSize, offset);
    if (page.rows == 0) break;
    if (!pages.insert(page.digest).second) {
      throw std::runtime_error(fmt::format(
          "The listing at offset {} repeats an earlier page; the service ignores paging", offset));
    }
    listed_rows += page.rows;
    if (listed_rows > max_listed_rows_) {
      throw std::runtime_error(
          fmt::format("The listing holds {} rows by offset {}, more than any account holds",
                      listed_rows, offset));
    }
    if (ExceedsAccount(listed_bytes)) {
      throw std::runtime_error(
          fmt::format("The listing holds {} bytes by offset {}, more than the account can hold",
                      listed_bytes, offset));
    }
  }
  QOR_LOG_INFO("Total new entries {}", received);
  return received;
}

bool CacheService::ExceedsAccount(uint64_t listed_bytes) const {
  const std::shared_ptr<qor::user> user = session_.get_user();
  const uint64_t held = std::max(user->get_total_space(), user->get_used_space());
  // Unknown figures bound nothing. Files linked to one stored copy count once in the figures,
  // hence the margin.
  return held != 0 && listed_bytes / kAccountMargin > held;
}

void CacheService::ReplayLog(const qor::log_records& records) {
  uint64_t removes = 0;
  uint64_t copies = 0;
  uint64_t moves = 0;
  for (const qor::log_record& record : records) {
    const qor::c_LogActions action = std::get<0>(record);
    const std::string& item = std::get<1>(record);
    const std::string& destination = std::get<2>(record);
    switch (action) {
      case qor::log_remove:
        // The service joins the removed paths with ','; a name holding ',' cannot be told apart.
        for (const std::string& piece : qor::explode_str(item, ',')) {
          QOR_LOG_DEBUG("RM: \"{}\"", piece);
          entries_.remove_file(piece);
          ++removes;
        }
        break;
      case qor::log_copy:
        if (auto file = entries_.get_file(item)) {
          file->cloud_path = destination;
          entries_.insert_file(*file);
        }
        ++copies;
        break;
      case qor::log_move:
        if (auto file = entries_.get_file(item)) {
          file->cloud_path = destination;
          entries_.insert_file(*file);
          if (destination != item) entries_.remove_file(item);
        }
        ++moves;
        break;
      default:
        break;
    }
  }
  QOR_LOG_INFO("Did {} removes, {} copies, {} moves", removes, copies, moves);
}

void CacheService::StoreDevices(const std::string& username) {
  QOR_LOG_INFO("Get devices...");
  std::vector<qor::device> devices;
  api_.list_devices(devices, session_.GetSettings().GetDeviceName());
  for (const qor::device& device : devices) {
    entries_.update_device(username + "/" + device.device, device.type);
  }
}

void CacheService::StoreLastUpdate(const std::string& username, int64_t now) {
  Settings& settings = session_.GetSettings();
  {
    Settings::Guard lock = settings.Lock();
    if (session_.get_user()->get_username() != username) {
      QOR_LOG_INFO("The user changed during the cache refresh; its time is not stored");
      return;
    }
    session_.GetUserSettings().SetLastCacheUpdate(now);
  }
  settings_io_.Write(fs_, settings);
}
