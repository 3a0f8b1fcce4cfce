/*
 * Links the session, language and settings services with the web window. Calls that drive the
 * window are queued with dispatch_async_main and look at view_ only when they run, so a view set
 * or cleared meanwhile is respected. Calls from the window act directly on the caller's thread.
 */
#include "ui/frames/webapp/web_app_presenter.h"

#include "cloud/session_manager.h"
#include "cloud/session_state.h"
#include "core/session/app_session.h"
#include "core/settings/settings_io.h"
#include "log.h"
#include "service/locale_service.h"
#include "ui/frames/webapp/page_bridge.h"
#include "ui/main_thread.h"

WebAppPresenter::WebAppPresenter(Session& session, qor::session_manager& session_manager,
                                 LocaleService& locale, SettingsIO& settings_io, qor::fs& fs)
    : session_(session),
      session_manager_(session_manager),
      locale_(locale),
      settings_io_(settings_io),
      fs_(fs) {
  // Runs on the publishing thread; the presenter outlives every publication.
  session_manager_.on_state_change().get_observable().subscribe([this](qor::session_state state) {
    if (state != qor::session_state::connection_restored) return;
    dispatch_async_main([this] {
      if (view_ != nullptr) view_->Reload();
    });
  });
}

void WebAppPresenter::WebLogin(const std::string& user, const std::string& password, bool show) {
  // The strings are captured by value, because the queued step may run after the caller's own are
  // gone.
  dispatch_async_main([this, user, password, show] {
    if (view_ == nullptr) return;
    // Comes before the login, so the wish is in place however soon the page is logged in; false
    // leaves an earlier wish standing.
    if (show) view_->ShowWhenReady(true);
    view_->Login(user, password);
  });
}

void WebAppPresenter::WebLogout() {
  dispatch_async_main([this] {
    if (view_ != nullptr) view_->Logout();
  });
}

void WebAppPresenter::WebReload() {
  dispatch_async_main([this] {
    if (view_ != nullptr) view_->Reload();
  });
}

void WebAppPresenter::Logout() { session_manager_.logout(); }

void WebAppPresenter::ChangeLanguage(const std::string& code) {
  // The code comes from the page: only the program's own languages are taken.
  if (!webapp::IsOfferedLanguage(code)) {
    QOR_LOG_WARN("Ignored the page's language {}", code);
    return;
  }
  if (code == locale_.GetLang()) return;
  locale_.SetLocale(code, true);
}

std::string WebAppPresenter::GetActiveLanguage() { return locale_.GetLang(); }

bool WebAppPresenter::IsWebPromptEnabled() { return session_.GetUserSettings().GetShowWebPrompt(); }

bool WebAppPresenter::IsLoggedIn() { return session_.is_logged_in() && !session_.is_offline(); }

std::string WebAppPresenter::GetDownloadPath() {
  // Held until the returned string has been built, so the setting is not read outside the lock.
  Settings::Guard lock = session_.GetSettings().Lock();
  return session_.GetUserSettings().GetDownloadPath();
}

void WebAppPresenter::SetWebPromptEnabled(bool enabled) {
  {
    // A write on another thread never sees the entry half-changed.
    Settings::Guard lock = session_.GetSettings().Lock();
    session_.GetUserSettings().SetShowWebPrompt(enabled);
  }
  // Runs after the block has released its guard, so this method does not hold the lock during the
  // write.
  settings_io_.Write(fs_, session_.GetSettings());
}
