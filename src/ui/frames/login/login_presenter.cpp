/*
 * Passes the login window's requests on to the session manager, the locale service and the
 * settings, and brings login failures back to the window. Login only starts the work; a failure
 * arrives in OnLoginError as an exception pointer, whose type decides the view's reaction. That
 * reaction is queued for the GUI thread and tests the view again when it runs, so a view cleared
 * in the meantime is skipped.
 */
#include "ui/frames/login/login_presenter.h"

#include <wx/intl.h>

#include <stdexcept>

#include "cloud/invalid_credentials_error.h"
#include "cloud/session_manager.h"
#include "core/session/app_session.h"
#include "core/settings/settings_io.h"
#include "log.h"
#include "service/locale_service.h"
#include "ui/main_thread.h"

LoginPresenter::LoginPresenter(Session& session, SettingsIO& settings_io, qor::fs& fs,
                               qor::session_manager& session_manager, LocaleService& locale)
    : session_(session),
      settings_io_(settings_io),
      fs_(fs),
      session_manager_(session_manager),
      locale_(locale) {}

void LoginPresenter::SetView(login::View* view) {
  QOR_LOG_DEBUG("View is {}", view != nullptr ? "Valid" : "nullptr");
  view_ = view;
}

std::string LoginPresenter::GetActiveLanguage() { return locale_.GetLang(); }

wxLanguage LoginPresenter::GetActiveLanguageCode() { return locale_.GetLangCode(); }

void LoginPresenter::ChangeLanguage(const std::string& code, bool notify) {
  locale_.SetLocale(code, notify);
  // The choice goes into the session's own settings object before the write, so memory and the
  // stored copy agree.
  Settings& settings = session_.GetSettings();
  settings.SetSelectedLangauge(code);
  settings_io_.Write(fs_, settings);
}

void LoginPresenter::Login(const std::string& user, const std::string& password) {
  // The error callback holds a bare `this`, so the presenter must live until the login has ended.
  session_manager_.login(
      user, password, [this](std::exception_ptr error) { OnLoginError(error); }, [] {});
}

void LoginPresenter::OnLoginError(std::exception_ptr error) {
  // The texts are translated on the GUI thread, where the catalogues live; the view is read
  // there too, when the queued call runs.
  try {
    // Rethrowing is how the type inside the pointer is reached. The pointer must not be null, as
    // rethrowing an empty one is undefined.
    std::rethrow_exception(error);
  } catch (const qor::invalid_credentials_error&) {
    QOR_LOG_ERROR("Wrong login credentials");
    dispatch_async_main([this] {
      if (view_ != nullptr) view_->OnLoginFailed(_("Wrong Username/Password Retry!"));
    });
  } catch (const std::runtime_error& e) {
    QOR_LOG_ERROR("Login runtime error: {}", e.what());
    dispatch_async_main([this] {
      if (view_ != nullptr) view_->OnLoginFailed(_("A network error occured"));
    });
  } catch (...) {
    // Exceptions outside std::runtime_error, such as a std::logic_error, also end here; the form
    // returns without a message.
    QOR_LOG_ERROR("Generic login error");
    dispatch_async_main([this] {
      if (view_ != nullptr) view_->Reset();
    });
  }
}
