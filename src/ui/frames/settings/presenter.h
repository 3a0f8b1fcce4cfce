#ifndef UI_FRAMES_SETTINGS_PRESENTER_H_
#define UI_FRAMES_SETTINGS_PRESENTER_H_

#include <string>

namespace settings {

// The preferences window has nothing to be told.
class View {
 public:
  virtual ~View() = default;
};

// What the preferences window shows and stores. GUI thread.
class Presenter {
 public:
  virtual ~Presenter() = default;

  // The code of the language in use ("en", "fi" or "sv").
  virtual std::string GetActiveLanguage() = 0;
  // The logged-in user's download folder (UTF-8).
  virtual std::string GetDownloadPath() = 0;
  virtual bool IsStartupEnabled() = 0;
  // Whether closing the web-application window asks whether to quit.
  virtual bool IsWebPromptEnabled() = 0;
  // Applies the four values and writes the settings file.
  virtual void SaveSettings(const std::string& language, const std::string& download_path,
                            bool start_at_login, bool web_prompt) = 0;
};

}  // namespace settings

#endif  // UI_FRAMES_SETTINGS_PRESENTER_H_
