#include "ui/frames/folder_selection/folder_selection_presenter.h"

#include "cloud_cache/queue_mapper.h"
#include "core/session/app_session.h"
#include "core/settings/settings_io.h"
#include "log.h"
#include "path.h"
#include "service/backup_service.h"
#include "service/cache_service.h"
#include "service/cloud_io_service.h"
#include "service/sync_service.h"
#include "sql_transaction.h"

namespace {

// The members of `a` that are not in `b`.
std::unordered_set<std::string> Without(const std::unordered_set<std::string>& a,
                                        const std::unordered_set<std::string>& b) {
  std::unordered_set<std::string> rest;
  for (const std::string& folder : a) {
    if (b.count(folder) == 0) rest.insert(folder);
  }
  return rest;
}

}  // namespace

FolderSelectionPresenter::FolderSelectionPresenter(Session& session, qor::fs& fs, qor::sqlitedb& db,
                                                   SettingsIO& settings_io, BackupService& backup,
                                                   CloudIOService& io, CacheService& cache,
                                                   SyncService& sync, qor::queue_mapper& queue)
    : session_(session),
      fs_(fs),
      db_(db),
      settings_io_(settings_io),
      backup_(backup),
      io_(io),
      cache_(cache),
      sync_(sync),
      queue_(queue) {}

std::unordered_set<std::string> FolderSelectionPresenter::GetSelectedFolders() {
  Settings::Guard lock = session_.GetSettings().Lock();
  return session_.GetUserSettings().GetFoldersToBackup();
}

void FolderSelectionPresenter::SelectFoldersForBackup(
    const std::unordered_set<std::string>& folders) {
  const std::unordered_set<std::string> old = GetSelectedFolders();
  if (old == folders) return;
  QOR_LOG_INFO("Folders changed ({} selected), restart backup service", folders.size());
  const std::unordered_set<std::string> added = Without(folders, old);
  const std::unordered_set<std::string> removed = Without(old, folders);

  if (!removed.empty()) {
    QOR_LOG_INFO("{} folders removed, should clear any files in queue", removed.size());
    io_.ClearUploadQueueForFolders(removed);
  }
  {
    Settings::Guard lock = session_.GetSettings().Lock();
    session_.GetUserSettings().SetFoldersToBackup(folders);
  }
  // Also after a removal alone, which would otherwise be lost if the program ended first.
  settings_io_.Write(fs_, session_.GetSettings());

  if (!added.empty()) {
    QOR_LOG_INFO("{} new folders selected, rescan those", added.size());
  } else {
    QOR_LOG_INFO("No new folders selected");
  }
  RestartBackup(added);
}

void FolderSelectionPresenter::RestartBackup(const std::unordered_set<std::string>& added) {
  const bool running = backup_.IsActive();
  if (!added.empty() && !running && cache_.IsReady()) {
    backup_.StartBackup(added);
    return;
  }
  if (running) {
    // Its copy of the old set would skip the added folders and queue the removed ones again.
    backup_.CancelOngoingBackup();
    backup_.StartBackup();
    return;
  }
  if (!added.empty()) {
    // Waits for the cache, then scans every folder of the new set.
    backup_.StartBackup();
    return;
  }
  // Only removed: their watchers go. A backup run restarts watching when it ends.
  if (sync_.IsEnabled()) sync_.Restart();
}

void FolderSelectionPresenter::QueueFilesForUpload(const std::vector<std::wstring>& files) {
  QOR_LOG_INFO("Queue {} files from FolderSelectionFrame", files.size());
  {
    qor::sql_transaction transaction(db_);
    try {
      for (const std::wstring& file : files) queue_.add_to_upload_queue(qor::path(file), 0);
    } catch (...) {
      // What was queued before the failure stays queued.
      transaction.commit();
      throw;
    }
    transaction.commit();
  }
  io_.NotifyUploadQueue();
}
