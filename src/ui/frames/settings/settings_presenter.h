#ifndef UI_FRAMES_SETTINGS_SETTINGS_PRESENTER_H_
#define UI_FRAMES_SETTINGS_SETTINGS_PRESENTER_H_

#include <string>

#include "ui/frames/settings/presenter.h"

class LocaleService;
class Session;
class SettingsIO;
class StartupService;

namespace qor {
class fs;
}  // namespace qor

// The language and launch at login belong to the installation; the download folder and the
// web prompt to the logged-in user.
class SettingsPresenter : public settings::Presenter {
 public:
  SettingsPresenter(Session& session, qor::fs& fs, SettingsIO& settings_io, LocaleService& locale,
                    StartupService& startup);

  std::string GetActiveLanguage() override;
  std::string GetDownloadPath() override;
  bool IsStartupEnabled() override;
  bool IsWebPromptEnabled() override;
  // Switches the language (relabelling every open window) only when it changed, and touches
  // the launch-at-login entry only when its state changes; always writes the settings file.
  void SaveSettings(const std::string& language, const std::string& download_path,
                    bool start_at_login, bool web_prompt) override;

 private:
  Session& session_;
  qor::fs& fs_;
  SettingsIO& settings_io_;
  LocaleService& locale_;
  StartupService& startup_;
};

#endif  // UI_FRAMES_SETTINGS_SETTINGS_PRESENTER_H_
