#ifndef UI_FRAMES_WEBAPP_WEBAPP_VIEW_H_
#define UI_FRAMES_WEBAPP_WEBAPP_VIEW_H_

#include <string>

// The web-application window and its presenter talk only through this pair. Both sides are
// called on the GUI thread.
namespace webapp {

class View {
 public:
  virtual ~View() = default;
  // Logs the page in with these credentials, now when it is ready, else at its login form.
  virtual void Login(const std::string& user, const std::string& password) = 0;
  virtual void Logout() = 0;
  // Switches the page to a language of config::LANGS; other codes are ignored.
  virtual void ChangeLanguage(const std::string& code) = 0;
  // Whether the window shows itself once the logged-in application page is up.
  virtual void ShowWhenReady(bool show) = 0;
  virtual void Reload() = 0;
};

class Presenter {
 public:
  virtual ~Presenter() = default;
  // The page logged out: so does the desktop session.
  virtual void Logout() = 0;
  // The page chose a language: the program follows, for this run only. Codes outside
  // config::LANGS are ignored.
  virtual void ChangeLanguage(const std::string& code) = 0;
  virtual std::string GetActiveLanguage() = 0;
  // Whether closing the window asks whether to quit the program.
  virtual bool IsWebPromptEnabled() = 0;
  // Logged in and online.
  virtual bool IsLoggedIn() = 0;
  // The folder (UTF-8) the page's downloads go to.
  virtual std::string GetDownloadPath() = 0;
  // Stored for the current user and written at once.
  virtual void SetWebPromptEnabled(bool enabled) = 0;
};

}  // namespace webapp

#endif  // UI_FRAMES_WEBAPP_WEBAPP_VIEW_H_
