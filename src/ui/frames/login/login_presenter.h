#ifndef UI_FRAMES_LOGIN_LOGIN_PRESENTER_H_
#define UI_FRAMES_LOGIN_LOGIN_PRESENTER_H_

#include <exception>
#include <string>

#include "ui/frames/login/login_view.h"

class LocaleService;
class Session;
class SettingsIO;

namespace qor {
class fs;
class session_manager;
}  // namespace qor

// Hands the typed credentials to the session manager and turns a refused login into a message
// on the window. A login that succeeds needs nothing from here: the session manager publishes
// it and the application closes the window. Also owns the language switch of the login window
// and tells the help window the active language. Outlives every login window; the view is set
// while one exists, and is read only on the GUI thread.
class LoginPresenter : public login::Presenter {
 public:
  LoginPresenter(Session& session, SettingsIO& settings_io, qor::fs& fs,
                 qor::session_manager& session_manager, LocaleService& locale);
  LoginPresenter(const LoginPresenter&) = delete;
  LoginPresenter& operator=(const LoginPresenter&) = delete;

  void SetView(login::View* view);

  std::string GetActiveLanguage() override;
  wxLanguage GetActiveLanguageCode() override;
  void ChangeLanguage(const std::string& code, bool notify) override;
  void Login(const std::string& user, const std::string& password) override;

 private:
  // On the session manager's worker: logs the failure and queues the view's reaction.
  void OnLoginError(std::exception_ptr error);

  login::View* view_ = nullptr;
  Session& session_;
  SettingsIO& settings_io_;
  qor::fs& fs_;
  qor::session_manager& session_manager_;
  LocaleService& locale_;
};

#endif  // UI_FRAMES_LOGIN_LOGIN_PRESENTER_H_
