#ifndef UI_FRAMES_RESTORE_PRESENTER_H_
#define UI_FRAMES_RESTORE_PRESENTER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "cloud_cache/cloud_fs_entry.h"

namespace restore {

// What the restore window asks of the cached cloud tree. Folder ids are `Dir` row ids; -1 is
// the top level (the device folders and the files without a folder). Called on the GUI thread.
class Presenter {
 public:
  virtual ~Presenter() = default;

  // Queues every marked file for download and clears the marks, in the background, after the
  // marks asked for before it; the view hears OnRestoreQueued when they are queued. False,
  // with nothing started, when no file is marked or a restore is still on its way.
  virtual bool StartRestore() = 0;
  virtual bool IsCacheReady() = 0;
  // Starts a refresh of the cache; its progress arrives as cache states.
  virtual void RefreshCache() = 0;
  // The sub-folders, then the files, of a folder, each in path order.
  virtual void GetDirEntries(long long id, std::vector<qor::cloud_fs_entry>& entries) = 0;
  // The device folders that hold folders, then the files without a folder.
  virtual void GetRootDirEntries(std::vector<qor::cloud_fs_entry>& entries) = 0;
  // Marks are written in the background, in the order given; the view is told when stored.
  virtual void SelectFile(long long id, bool marked) = 0;
  // Marks or unmarks every file at any depth below the folder with this cloud path.
  virtual void SelectFolder(const std::string& path, bool marked) = 0;
  virtual uint64_t GetEntryCount(long long id) = 0;
  virtual uint64_t GetRootEntryCount() = 0;
  virtual uint64_t GetFileCount(long long id) = 0;
  virtual uint64_t GetFolderCount(long long id) = 0;
  // The folder's cloud path; "" for an unknown id.
  virtual std::string GetFolder(long long id) = 0;
  // The logged-in user's display name (UTF-8).
  virtual std::string GetUsername() = 0;
};

}  // namespace restore

#endif  // UI_FRAMES_RESTORE_PRESENTER_H_
