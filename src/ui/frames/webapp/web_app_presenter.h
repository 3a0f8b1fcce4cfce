#ifndef UI_FRAMES_WEBAPP_WEB_APP_PRESENTER_H_
#define UI_FRAMES_WEBAPP_WEB_APP_PRESENTER_H_

#include <string>

#include "ui/frames/webapp/webapp_view.h"

class LocaleService;
class Session;
class SettingsIO;

namespace qor {
class fs;
class session_manager;
}  // namespace qor

// Answers the web-application window's questions (language, login state, download folder, the
// close prompt), turns the page's logout into a session logout, and lets the application drive
// the page from any thread: WebLogin, WebLogout and WebReload post to the GUI thread and
// return at once. A restored connection reloads the page. Lives for the whole run; the view is
// read only on the GUI thread.
class WebAppPresenter : public webapp::Presenter {
 public:
  WebAppPresenter(Session& session, qor::session_manager& session_manager, LocaleService& locale,
                  SettingsIO& settings_io, qor::fs& fs);
  WebAppPresenter(const WebAppPresenter&) = delete;
  WebAppPresenter& operator=(const WebAppPresenter&) = delete;

  // GUI thread.
  void SetView(webapp::View* view) { view_ = view; }

  // With `show`, the window shows itself once the page is logged in.
  void WebLogin(const std::string& user, const std::string& password, bool show);
  void WebLogout();
  void WebReload();

  void Logout() override;
  void ChangeLanguage(const std::string& code) override;
  std::string GetActiveLanguage() override;
  bool IsWebPromptEnabled() override;
  bool IsLoggedIn() override;
  std::string GetDownloadPath() override;
  void SetWebPromptEnabled(bool enabled) override;

 private:
  Session& session_;
  webapp::View* view_ = nullptr;
  qor::session_manager& session_manager_;
  LocaleService& locale_;
  SettingsIO& settings_io_;
  qor::fs& fs_;
};

#endif  // UI_FRAMES_WEBAPP_WEB_APP_PRESENTER_H_
