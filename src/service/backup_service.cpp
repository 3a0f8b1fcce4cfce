#include "service/backup_service.h"

#include <sqlite3.h>

#include <exception>

#include "cloud/cloud_file.h"
#include "cloud/cloud_name.h"
#include "cloud_cache/entry_mapper.h"
#include "cloud_cache/queue_mapper.h"
#include "core/session/app_session.h"
#include "fs.h"
#include "log.h"
#include "service/cache_service.h"
#include "service/sync_service.h"
#include "sql_transaction.h"
#include "string_utils.h"

struct BackupService::Run {
  // Guarded by the service's mutex until the scan takes its copy.
  std::unordered_set<std::string> folders;
  bool scanning = false;
  std::atomic<bool> cancel{false};
  rx::composite_subscription subscription;
};

BackupService::BackupService(Session& session, qor::fs& fs, qor::sqlitedb& db,
                             std::function<void()> notify_upload, SyncService& sync,
                             CacheService& cache, qor::http& http, SettingsIO& settings_io,
                             qor::entry_mapper& entries, qor::queue_mapper& queue)
    : session_(session),
      fs_(fs),
      db_(db),
      notify_upload_(std::move(notify_upload)),
      sync_(sync),
      cache_(cache),
      http_(http),
      settings_io_(settings_io),
      entries_(entries),
      queue_(queue),
      ignore_list_{".DS_Store", ".desktop.ini", "thumbs.db", "Thumbs.db"} {}

BackupService::~BackupService() {
  CancelOngoingBackup();
  std::unique_lock<std::mutex> lock(scans_->mutex);
  scans_->closed = true;
  scans_->ended.wait(lock, [this] { return scans_->running == 0; });
}

void BackupService::StartBackup() { StartBackup(session_.CopyUserSettings().GetFoldersToBackup()); }

void BackupService::StartBackup(std::unordered_set<std::string> folders) {
  auto run = std::make_shared<Run>();
  run->folders = std::move(folders);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A scan of the previous run that is already going keeps going, on its own flag.
    if (current_) current_->subscription.unsubscribe();
    current_ = run;
  }
  QOR_LOG_INFO("Backup. Request cache update");
  std::shared_ptr<Scans> scans = scans_;
  cache_.state.get_observable().subscribe(run->subscription, [this, run, scans](int state) {
    if (state != CacheReady) return;
    {
      std::lock_guard<std::mutex> lock(scans->mutex);
      if (scans->closed) return;
      ++scans->running;
    }
    OnCacheState(run, state);
    std::lock_guard<std::mutex> lock(scans->mutex);
    --scans->running;
    scans->ended.notify_all();
  });
  cache_.UpdateCache();
}

void BackupService::CancelOngoingBackup() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!current_) return;
  current_->subscription.unsubscribe();
  current_->cancel = true;
}

bool BackupService::IsActive() {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_ && current_->subscription.is_subscribed();
}

void BackupService::RescanFolder(const std::string& folder) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (current_ && current_->subscription.is_subscribed() && !current_->scanning) {
      current_->folders.insert(folder);
      return;
    }
  }
  StartBackup({folder});
}

bool BackupService::WaitForScan(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(scans_->mutex);
  return scans_->ended.wait_for(lock, timeout, [this] { return scans_->running == 0; });
}

void BackupService::OnCacheState(const std::shared_ptr<Run>& run, int) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cancelled or replaced while the value was on its way, or already scanned.
    if (!run->subscription.is_subscribed() || run->scanning) return;
    run->scanning = true;
  }
  Scan(*run);
}

void BackupService::Scan(Run& run) {
  cache_.state.get_subscriber().on_next(BackupScanning);
  std::vector<std::string> folders;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    folders.assign(run.folders.begin(), run.folders.end());
  }
  bool committed = false;
  try {
    const std::string device = session_.GetSettings().GetDeviceName();
    qor::sql_transaction transaction(db_);
    bool cancelled = false;
    for (const std::string& folder : folders) {
      if (run.cancel || !ScanFolder(run, folder, device)) {
        cancelled = true;
        break;
      }
    }
    if (cancelled || run.cancel) {
      transaction.rollback();
      QOR_LOG_INFO("Backup scan cancelled");
    } else if (transaction.commit() != SQLITE_OK) {
      QOR_LOG_ERROR("Backup scan could not be committed");
    } else {
      committed = true;
    }
  } catch (const std::exception& e) {
    // The transaction guard has rolled the scan back.
    QOR_LOG_ERROR("Backup scan failed: {}", e.what());
  } catch (...) {
    QOR_LOG_ERROR("Backup scan failed: {}", "unknown exception");
  }
  if (committed) {
    QOR_LOG_INFO("Backup Scan done");
    QOR_LOG_INFO("UploadQueue: {}, DeleteQueue: {}", queue_.get_upload_queue_count(),
                 queue_.get_delete_queue_count());
    if (notify_upload_) notify_upload_();
    // Checked under the lock CancelOngoingBackup takes: a cancelled run never turns watching
    // back on after the canceller has stopped it.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!run.cancel) sync_.Restart();
  }
  // Later `CacheReady` values (a refresh the restore window asks for) scan nothing.
  run.subscription.unsubscribe();
  cache_.state.get_subscriber().on_next(BackupScanDone);
}

bool BackupService::ScanFolder(Run& run, const std::string& folder, const std::string& device) {
  const qor::path root(folder);
  QOR_LOG_INFO("Scan for \"{}\" folder", folder);
  QOR_LOG_INFO("Scanning for changes...");
  if (!fs_.dir_exists(root)) {
    // Unmounted, renamed or gone: its cloud copy stays as it is.
    QOR_LOG_INFO("Failed to read folder \"{}\"", folder);
    return true;
  }
  if (const char* fault = qor::cloud_name_fault(root)) {
    // Nothing of it can be in the cloud under its own name; its files are refused one by one.
    QOR_LOG_WARN("Folder \"{}\" cannot be backed up: {}", folder, fault);
  } else {
    // Every cached file below is marked; the walk takes each file it finds off the list again.
    queue_.add_folder_to_delete_queue(session_.make_cloud_path(device, root).str());
  }
  std::vector<qor::path> pending{root};
  while (!pending.empty()) {
    if (run.cancel) return false;
    const qor::path dir = std::move(pending.back());
    pending.pop_back();
    const bool opened = fs_.ls(dir, [&](const qor::path& child, bool is_folder) {
      if (run.cancel) return;
      if (is_folder) {
        pending.push_back(child);
      } else {
        ScanFile(child, device);
      }
    });
    if (!opened) {
      QOR_LOG_INFO("Failed to read folder \"{}\"", dir.str());
      KeepCachedFiles(dir, device);
    }
  }
  return !run.cancel;
}

void BackupService::ScanFile(const qor::path& file, const std::string& device) {
  const std::string name = file.get_name_u8();
  for (const std::string& ignored : ignore_list_) {
    if (name == ignored) return;
  }
  const uint64_t size = fs_.get_file_size(file);
  if (size == 0) return;
  // File names on disk may be any bytes; a display text never ends the scan.
  scan_progress.get_subscriber().on_next({qor::to_utf16_str_lossy(name), size});
  if (qor::cloud_name_fault(file) != nullptr) {
    KeepEarlierCopy(file, device);
    // The upload worker refuses it and reports why.
    queue_.add_to_upload_queue(file, 0);
    return;
  }

  qor::cloud_file local;
  local.local_path = file;
  local.make_cloud_path(session_, device);
  std::unique_ptr<qor::cloud_file> cached = entries_.get_file(local.cloud_path.str());
  if (!cached) {
    queue_.add_to_upload_queue(file, 0);
    return;
  }
  queue_.remove_from_delete_queue(*cached);
  if (cached->size != size) {
    queue_.add_to_upload_queue(file, 0);
    return;
  }
  // A digest that is missing on either side proves nothing; upload rather than skip.
  const std::string md5 = fs_.get_md5(file);
  if (md5.empty() || cached->md5.empty() || !qor::is_equal_ignore_case(md5, cached->md5)) {
    queue_.add_to_upload_queue(file, 0);
  }
}

void BackupService::KeepEarlierCopy(const qor::path& file, const std::string& device) {
  qor::cloud_file earlier;
  earlier.local_path = qor::lossy_local_path(file);
  earlier.make_cloud_path(session_, device);
  if (auto cached = entries_.get_file(earlier.cloud_path.str())) {
    queue_.remove_from_delete_queue(*cached);
  }
}

void BackupService::KeepCachedFiles(const qor::path& folder, const std::string& device) {
  std::vector<std::unique_ptr<qor::cloud_file>> files;
  entries_.list_files_r(session_.make_cloud_path(device, folder).str(), files);
  for (const auto& file : files) queue_.remove_from_delete_queue(*file);
}
