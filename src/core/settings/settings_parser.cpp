/*
 * Applies a JSON settings text to a Settings object. Parse rejects unusable text before touching
 * the target, then holds the settings lock while it applies the top-level values, the credentials
 * and the user entries, so no other holder of that lock sees a half-applied document. Kinds are
 * checked before values are read, because RapidJSON's getters assert on a mismatch.
 */
#include "core/settings/settings_parser.h"

#include <rapidjson/document.h>

#include <string>

#include "cloud/json_error.h"
#include "cloud/json_util.h"

namespace {

// The explicit length keeps text after an embedded NUL, which JSON can carry as an escape.
std::string Text(const rapidjson::Value& value) {
  return std::string(value.GetString(), value.GetStringLength());
}

// Null when the key is absent. The pointer leads into the document, so it must not outlive it.
const rapidjson::Value* Member(const rapidjson::Value& object, const char* key) {
  auto it = object.FindMember(key);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

void ReadCredentials(Settings& target, const rapidjson::Value& root) {
  try {
    auto credentials = qor::json_get<rapidjson::Value::ConstObject>(root, "credentials");
    const char* user = qor::json_get<const char*>(credentials, "username");
    const char* password = qor::json_get<const char*>(credentials, "password");
    target.StoreCredentials(user, password);
  } catch (const qor::json_error&) {
    // Incomplete credentials are dropped; whatever was stored stays.
  }
}

// Applies the members in document order, so a repeated member overrides the earlier one.
void ReadUser(Settings& target, const rapidjson::Value& object) {
  // Starts from the defaults, not from what the target holds for this user: without those keys the
  // web prompt is on and the update time 0.
  UserSettings entry;
  std::string name;
  for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
    const std::string key = Text(it->name);
    const rapidjson::Value& value = it->value;
    if (key == "user") {
      if (value.IsString()) name = Text(value);
    } else if (key == "download_path") {
      if (value.IsString()) entry.SetDownloadPath(Text(value));
    } else if (key == "web_prompt") {
      if (value.IsBool()) {
        entry.SetShowWebPrompt(value.GetBool());
      } else if (value.IsInt()) {
        entry.SetShowWebPrompt(value.GetInt() != 0);
      }
    } else if (key == "last_update_time") {
      if (value.IsInt()) entry.SetLastCacheUpdate(value.GetInt());
    } else if (key == "folder") {
      // Repeated folder members add up instead of overriding: each one puts its path into the set.
      if (value.IsString()) entry.GetFoldersToBackup().insert(Text(value));
    }
  }
  // Stored after the loop because the name may follow the other members; an entry without a name
  // is dropped.
  if (!name.empty()) target.SetSettingsForUser(name, entry);
}

}  // namespace

bool SettingsParser::Parse(Settings& target, const std::string& text) {
  rapidjson::Document document;
  document.Parse(text.data(), text.size());
  // Member lookups on anything but an object would trip RapidJSON's assertions.
  if (document.HasParseError() || !document.IsObject()) return false;

  Settings::Guard lock = target.Lock();
  if (const rapidjson::Value* lang = Member(document, "lang"); lang && lang->IsString()) {
    target.SetSelectedLangauge(Text(*lang));
  }
  if (const rapidjson::Value* device = Member(document, "device_name");
      device && device->IsString()) {
    target.SetDeviceName(Text(*device));
  }
  // Negative or fractional limits fail IsUint64 and leave the current limit; 0 is accepted.
  if (const rapidjson::Value* limit = Member(document, "upload_limit");
      limit && limit->IsUint64()) {
    target.SetUploadLimit(limit->GetUint64());
  }
  if (const rapidjson::Value* limit = Member(document, "download_limit");
      limit && limit->IsUint64()) {
    target.SetDownloadLimit(limit->GetUint64());
  }
  ReadCredentials(target, document);
  if (const rapidjson::Value* users = Member(document, "users"); users && users->IsArray()) {
    for (const rapidjson::Value& element : users->GetArray()) {
      if (element.IsObject()) ReadUser(target, element);
    }
  }
  return true;
}
