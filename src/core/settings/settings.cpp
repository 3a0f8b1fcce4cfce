/*
 * Keeps the installation's settings in memory behind one recursive mutex and turns them into a
 * JSON document. The accessors lock, copy a value in or out and unlock, while GetSettingsForUser
 * hands out a reference that outlives its lock. ToJson copies the state into a RapidJSON document
 * under the lock and serialises it after release.
 */
#include "core/settings/settings.h"

#include <rapidjson/document.h>

#include <mutex>
#include <stdexcept>

#include "core/config.h"
#include "core/settings/json_builder.h"
#include "platform_paths.h"

namespace {

rapidjson::Value Text(const std::string& text, rapidjson::Document::AllocatorType& allocator) {
  // Passing the allocator makes RapidJSON copy the characters, so the value stays usable after
  // `text` is gone or changed.
  return rapidjson::Value(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

rapidjson::Value UserObject(const std::string& name, const UserSettings& user,
                            rapidjson::Document::AllocatorType& allocator) {
  rapidjson::Value object(rapidjson::kObjectType);
  object.AddMember("user", Text(name, allocator), allocator);
  object.AddMember("download_path", Text(user.GetDownloadPath(), allocator), allocator);
  object.AddMember("web_prompt", user.GetShowWebPrompt(), allocator);
  object.AddMember("last_update_time", static_cast<uint64_t>(user.GetLastCacheUpdate()), allocator);
  // "folder" repeats, once per folder; readers walk the members rather than look one up.
  for (const std::string& folder : user.GetFoldersToBackup()) {
    // AddMember does not look for an existing name, so folders "/a" and "/b" give
    // "folder":"/a","folder":"/b" in one object.
    object.AddMember("folder", Text(folder, allocator), allocator);
  }
  return object;
}

}  // namespace

Settings::Settings() : language_(config::DEFAULT_LANG) {}

void Settings::StoreCredentials(const std::string& user, const std::string& password) {
  Guard lock(mutex_);
  user_ = user;
  password_ = password;
  has_credentials_ = true;
}

bool Settings::GetCredentials(std::string& user, std::string& password) const {
  Guard lock(mutex_);
  user = user_;
  password = password_;
  return has_credentials_;
}

void Settings::ForgetCredentials() {
  Guard lock(mutex_);
  // The strings are cleared along with the flag because GetCredentials copies them and operator==
  // compares them whatever the flag says.
  user_.clear();
  password_.clear();
  has_credentials_ = false;
}

std::string Settings::GetSelectedLanguage() const {
  Guard lock(mutex_);
  return language_;
}

void Settings::SetSelectedLangauge(const std::string& code) {
  Guard lock(mutex_);
  language_ = code;
}

std::string Settings::GetDeviceName() const {
  Guard lock(mutex_);
  return device_name_;
}

void Settings::SetDeviceName(const std::string& name) {
  Guard lock(mutex_);
  device_name_ = name;
}

uint64_t Settings::GetUploadLimit() const {
  Guard lock(mutex_);
  return upload_limit_;
}

void Settings::SetUploadLimit(uint64_t limit) {
  Guard lock(mutex_);
  upload_limit_ = limit;
}

uint64_t Settings::GetDownloadLimit() const {
  Guard lock(mutex_);
  return download_limit_;
}

void Settings::SetDownloadLimit(uint64_t limit) {
  Guard lock(mutex_);
  download_limit_ = limit;
}

bool Settings::UserExists(const std::string& name) const {
  Guard lock(mutex_);
  return users_.count(name) != 0;
}

UserSettings& Settings::GetSettingsForUser(const std::string& name) {
  Guard lock(mutex_);
  auto it = users_.find(name);
  if (it == users_.end()) throw std::runtime_error("No settings for this user");
  // Adding other users later may rehash the map, but std::unordered_map keeps references to its
  // elements valid through that.
  return it->second;
}

void Settings::SetSettingsForUser(const std::string& name, UserSettings& value) {
  Guard lock(mutex_);
  auto it = users_.find(name);
  if (it == users_.end()) it = users_.emplace(name, UserSettings()).first;
  UserSettings& entry = it->second;
  // `value` may be this very entry, obtained from GetSettingsForUser. Without this return, the
  // clear() calls below would wipe its folders and download path.
  if (&entry == &value) return;
  entry.GetFoldersToBackup() = std::move(value.GetFoldersToBackup());
  // A moved-from container holds an unspecified value, so an explicit clear() is what guarantees
  // that `value` ends up empty.
  value.GetFoldersToBackup().clear();
  entry.GetDownloadPath() = std::move(value.GetDownloadPath());
  value.GetDownloadPath().clear();
  entry.SetShowWebPrompt(value.GetShowWebPrompt());
  entry.SetLastCacheUpdate(value.GetLastCacheUpdate());
}

std::string Settings::ToJson() const {
  rapidjson::Document document;
  document.SetObject();
  auto& allocator = document.GetAllocator();
  {
    // One lock covers all reads, so the document cannot mix values from before and after another
    // thread's change.
    Guard lock(mutex_);
    // The substitute name goes only into the document: device_name_ stays empty, and the next call
    // asks for the computer's name again.
    const std::string device = device_name_.empty() ? qor::get_device_name().str() : device_name_;
    // StringRef stores just the pointer, which is enough here because APP_VERSION is a constant
    // that outlives the document.
    document.AddMember("version", rapidjson::StringRef(config::APP_VERSION), allocator);
    document.AddMember("lang", Text(language_, allocator), allocator);
    document.AddMember("device_name", Text(device, allocator), allocator);
    document.AddMember("upload_limit", upload_limit_, allocator);
    document.AddMember("download_limit", download_limit_, allocator);
    if (has_credentials_) {
      rapidjson::Value credentials(rapidjson::kObjectType);
      credentials.AddMember("username", Text(user_, allocator), allocator);
      credentials.AddMember("password", Text(password_, allocator), allocator);
      // AddMember moves `credentials` into the document. With nothing stored, the member is absent
      // rather than empty.
      document.AddMember("credentials", credentials, allocator);
    }
    rapidjson::Value users(rapidjson::kArrayType);
    for (const auto& [name, user] : users_) {
      users.PushBack(UserObject(name, user, allocator), allocator);
    }
    document.AddMember("users", users, allocator);
  }
  return qor::json_builder::to_string(document);
}

bool Settings::operator==(const Settings& other) const {
  if (this == &other) return true;
  // Locks both mutexes without risk of deadlock, even when another thread compares the same two
  // objects in the opposite order.
  std::scoped_lock lock(mutex_, other.mutex_);
  // With equal sizes, finding each of this object's names in the other proves that the name sets
  // match: {a, b} against {a, c} fails at b.
  if (users_.size() != other.users_.size()) return false;
  for (const auto& [name, user] : users_) {
    auto it = other.users_.find(name);
    if (it == other.users_.end() || it->second != user) return false;
  }
  return has_credentials_ == other.has_credentials_ && user_ == other.user_ &&
         password_ == other.password_ && device_name_ == other.device_name_ &&
         language_ == other.language_ && download_limit_ == other.download_limit_ &&
         upload_limit_ == other.upload_limit_;
}
