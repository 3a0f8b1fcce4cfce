#ifndef UI_FRAMES_FOLDER_SELECTION_FOLDER_SELECTION_PRESENTER_H_
#define UI_FRAMES_FOLDER_SELECTION_FOLDER_SELECTION_PRESENTER_H_

#include <string>
#include <unordered_set>
#include <vector>

#include "ui/frames/folder_selection/presenter.h"

class BackupService;
class CacheService;
class CloudIOService;
class Session;
class SettingsIO;
class SyncService;

namespace qor {
class fs;
class queue_mapper;
class sqlitedb;
}  // namespace qor

// Applies the folder selection window's choices to the logged-in user: a new set of backup
// folders, and files dropped for upload. Holds no state of its own; the set lives in the user's
// settings. GUI thread.
//
// A changed set is stored and written to the settings file at once, whatever changed. Queued
// uploads below removed folders go; their files already in the cloud stay. Added folders are
// scanned: on their own when the cache is ready and no backup runs, otherwise the backup starts
// again over the whole new set, since a running or waiting backup holds the old one. A removal
// likewise restarts a running backup, or else folder watching, so that nothing below a removed
// folder is queued again.
class FolderSelectionPresenter : public folder_selection::Presenter {
 public:
  FolderSelectionPresenter(Session& session, qor::fs& fs, qor::sqlitedb& db,
                           SettingsIO& settings_io, BackupService& backup, CloudIOService& io,
                           CacheService& cache, SyncService& sync, qor::queue_mapper& queue);
  FolderSelectionPresenter(const FolderSelectionPresenter&) = delete;
  FolderSelectionPresenter& operator=(const FolderSelectionPresenter&) = delete;

  void SelectFoldersForBackup(const std::unordered_set<std::string>& folders) override;
  // Files already queued stay queued once; the upload worker is woken afterwards.
  void QueueFilesForUpload(const std::vector<std::wstring>& files) override;
  std::unordered_set<std::string> GetSelectedFolders() override;

 private:
  // Scans `added` or the whole set, after the set changed.
  void RestartBackup(const std::unordered_set<std::string>& added);

  Session& session_;
  qor::fs& fs_;
  qor::sqlitedb& db_;
  SettingsIO& settings_io_;
  BackupService& backup_;
  CloudIOService& io_;
  CacheService& cache_;
  SyncService& sync_;
  qor::queue_mapper& queue_;
};

#endif  // UI_FRAMES_FOLDER_SELECTION_FOLDER_SELECTION_PRESENTER_H_
