#ifndef QOR_USER_SETTINGS_H_
#define QOR_USER_SETTINGS_H_

#include <cstdint>
#include <string>
#include <unordered_set>

// What belongs to one user of this computer: the folders to back up, the download folder,
// whether closing the web-application window asks first, and the time of the last completed
// cloud-cache refresh. A plain value; the entries stored in `Settings` are guarded by the
// settings lock (see settings.h).
class UserSettings {
 public:
  // The download path starts as the user's Documents folder (UTF-8), as the GUI toolkit
  // reports it on the first construction in the process.
  UserSettings();

  std::unordered_set<std::string>& GetFoldersToBackup() { return folders_to_backup_; }
  const std::unordered_set<std::string>& GetFoldersToBackup() const { return folders_to_backup_; }
  void SetFoldersToBackup(const std::unordered_set<std::string>& folders);

  std::string& GetDownloadPath() { return download_path_; }
  const std::string& GetDownloadPath() const { return download_path_; }
  void SetDownloadPath(const std::string& path) { download_path_ = path; }

  bool GetShowWebPrompt() const { return show_web_prompt_; }
  void SetShowWebPrompt(bool show) { show_web_prompt_ = show; }

  // Seconds since the Unix epoch; 0 means never.
  long GetLastCacheUpdate() const { return last_cache_update_; }
  void SetLastCacheUpdate(long seconds) { last_cache_update_ = seconds; }

  // The last cache update is not compared: it is bookkeeping, not a choice of the user.
  bool operator==(const UserSettings& other) const;
  bool operator!=(const UserSettings& other) const { return !(*this == other); }

 private:
  std::unordered_set<std::string> folders_to_backup_;
  std::string download_path_;
  bool show_web_prompt_ = true;
  int64_t last_cache_update_ = 0;
};

#endif  // QOR_USER_SETTINGS_H_
