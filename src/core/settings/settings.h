#ifndef QOR_SETTINGS_H_
#define QOR_SETTINGS_H_

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/settings/user_settings.h"

// What belongs to this installation: language, device name, speed limits, the remembered
// credentials and one `UserSettings` entry per user who has logged in here. The whole object,
// users included, is persisted as one JSON document (`ToJson`, `SettingsParser`).
//
// Threads: the GUI thread changes the settings while pool threads (the cache refresh, the
// session-state handling) change some of them and write them out. Every operation of this
// class takes the settings lock itself. References into the user entries (from
// `GetSettingsForUser`, `Session::GetUserSettings` and the `UserSettings` getters) are for the
// GUI thread; change entries through them while holding `Lock()`, so that a write running on
// another thread never sees them half-changed. Other threads hold `Lock()` for the whole time
// they use such a reference, or work on a copy.
class Settings {
 public:
  using Guard = std::unique_lock<std::recursive_mutex>;

  Settings();
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  // The settings lock; recursive, so a holder may call any operation of this class.
  Guard Lock() const { return Guard(mutex_); }

  void StoreCredentials(const std::string& user, const std::string& password);
  // Always copies both (empty when nothing is stored); returns whether credentials are stored.
  bool GetCredentials(std::string& user, std::string& password) const;
  void ForgetCredentials();

  std::string GetSelectedLanguage() const;
  void SetSelectedLangauge(const std::string& code);

  std::string GetDeviceName() const;
  void SetDeviceName(const std::string& name);

  uint64_t GetUploadLimit() const;
  void SetUploadLimit(uint64_t limit);
  uint64_t GetDownloadLimit() const;
  void SetDownloadLimit(uint64_t limit);

  bool UserExists(const std::string& name) const;
  // Entries are never removed, so the reference stays valid for the life of this object.
  // Throws std::runtime_error "No settings for this user" when there is no entry.
  UserSettings& GetSettingsForUser(const std::string& name);
  // Creates the entry when absent, then moves the folders and the download path out of
  // `value` (which is left with an empty set and an empty path) and copies the rest.
  void SetSettingsForUser(const std::string& name, UserSettings& value);

  // The settings document; an empty device name is written as this computer's name.
  std::string ToJson() const;

  bool operator==(const Settings& other) const;
  bool operator!=(const Settings& other) const { return !(*this == other); }

 private:
  mutable std::recursive_mutex mutex_;
  std::string language_;
  bool has_credentials_ = false;
  std::string user_;
  std::string password_;
  std::string device_name_;
  std::unordered_map<std::string, UserSettings> users_;
  uint64_t upload_limit_ = 0;
  uint64_t download_limit_ = 0;
};

#endif  // QOR_SETTINGS_H_
