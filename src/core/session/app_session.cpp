/*
 * Ties login and logout to the settings: create_user points the current entry at the user's
 * settings before the base class creates the user, and destroy_user clears it before the base
 * class drops the user.
 */
#include "core/session/app_session.h"

Session::Session() = default;

Session::~Session() = default;

std::shared_ptr<qor::user> Session::create_user(const std::string& username,
                                                const std::string& display_username,
                                                const std::string& password,
                                                const qor::bytes& key) {
  Settings::Guard lock = settings_.Lock();
  // GetSettingsForUser throws for an unknown name, so a first login needs its entry created
  // beforehand. The nested calls relock the mutex, which works because it is recursive.
  if (!settings_.UserExists(username)) {
    UserSettings defaults;
    settings_.SetSettingsForUser(username, defaults);
  }
  current_user_settings_ = &settings_.GetSettingsForUser(username);
  qor::session::create_user(username, display_username, password, key);
  return get_user();
}

void Session::destroy_user() {
  Settings::Guard lock = settings_.Lock();
  current_user_settings_ = nullptr;
  qor::session::destroy_user();
}

UserSettings& Session::GetUserSettings() {
  Settings::Guard lock = settings_.Lock();
  return current_user_settings_ != nullptr ? *current_user_settings_ : default_user_settings_;
}

UserSettings Session::CopyUserSettings() const {
  Settings::Guard lock = settings_.Lock();
  return current_user_settings_ != nullptr ? *current_user_settings_ : default_user_settings_;
}
