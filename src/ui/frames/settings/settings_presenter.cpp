/*
 * Reads the preferences shown in the settings window and stores them again. Each read goes to the
 * service or settings object that owns the value. A save passes through the language, the launch
 * entry and the user's settings in turn, then writes the settings file last, so that the file
 * holds the new values.
 */
#include "ui/frames/settings/settings_presenter.h"

#include "core/session/app_session.h"
#include "core/settings/settings_io.h"
#include "log.h"
#include "service/locale_service.h"
#include "service/startup_service.h"

SettingsPresenter::SettingsPresenter(Session& session, qor::fs& fs, SettingsIO& settings_io,
                                     LocaleService& locale, StartupService& startup)
    : session_(session), fs_(fs), settings_io_(settings_io), locale_(locale), startup_(startup) {}

std::string SettingsPresenter::GetActiveLanguage() { return locale_.GetLang(); }

std::string SettingsPresenter::GetDownloadPath() {
  // The guard lives until the returned string has been built, so the path is read entirely under
  // the lock.
  Settings::Guard lock = session_.GetSettings().Lock();
  return session_.GetUserSettings().GetDownloadPath();
}

bool SettingsPresenter::IsStartupEnabled() { return startup_.IsStartupEnabled(); }

bool SettingsPresenter::IsWebPromptEnabled() {
  Settings::Guard lock = session_.GetSettings().Lock();
  return session_.GetUserSettings().GetShowWebPrompt();
}

void SettingsPresenter::SaveSettings(const std::string& language, const std::string& download_path,
                                     bool start_at_login, bool web_prompt) {
  QOR_LOG_INFO("Settings changed, saving...");
  Settings& settings = session_.GetSettings();
  settings.SetSelectedLangauge(language);
  if (language != locale_.GetLang()) locale_.SetLocale(language, true);

  // Wanted but off enables, unwanted but on disables; the other two combinations do nothing.
  const bool enabled = startup_.IsStartupEnabled();
  if (start_at_login && !enabled) {
    startup_.EnableStartup();
  } else if (!start_at_login && enabled) {
    startup_.DisableStartup();
  }

  {
    // The guard ends with this block, so Write runs without it.
    Settings::Guard lock = settings.Lock();
    UserSettings& user = session_.GetUserSettings();
    user.SetDownloadPath(download_path);
    user.SetShowWebPrompt(web_prompt);
  }
  settings_io_.Write(fs_, settings);
}
