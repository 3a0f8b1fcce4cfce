/*
 * Shows the web application in a browser that fills the window and steers it by scripts and title
 * signals. Each finished load injects the page script; the titles it sets come back to
 * OnTitleChanged, which logs in, shows the window, passes on the language or returns to the start
 * page. Login may come before any page is loaded: the credentials wait until the page reports its
 * login form. Signals and service scripts count only while the browser shows the web application's
 * origin. Closing normally just hides the window.
 */
#include "ui/frames/webapp/web_app_frame.h"

#include <wx/app.h>
#include <wx/display.h>
#include <wx/intl.h>
#include <wx/sizer.h>

#include <utility>

#include "core/config.h"
#include "log.h"
#include "ui/dialog_frame.h"
#include "ui/frames/app_frames.h"
#include "ui/frames/webapp/page_bridge.h"
#include "ui/frames/webapp/splash_frame.h"
#include "ui/main_thread.h"
#include "ui/utils.h"
#include "ui/web/cef_events.h"

namespace {

constexpr int kClosePromptFlags =
    DIALOG_YES | DIALOG_NO | DIALOG_CANCEL | DIALOG_DONT_ASK | DIALOG_NO_DEFAULT;  // 0x172

}  // namespace

// origin_ is computed from start_url_, so start_url_ must be declared before it in the class.
WebAppFrame::WebAppFrame(webapp::Presenter& presenter,
                         std::function<void(const wxCefDownloadItem&)> downloads, AppFrames* app,
                         WebAppFrameOptions options)
    : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(config::APP_NAME), wxDefaultPosition,
              wxDefaultSize, wxDEFAULT_FRAME_STYLE, "frame"),
      presenter_(presenter),
      downloads_(std::move(downloads)),
      app_(app),
      start_url_(options.start_url.empty() ? config::WEBVIEW_URL : options.start_url),
      origin_(webapp::OriginOf(start_url_)),
      reload_timer_(this) {
  // Without an origin IsServicePage is false for every address, so no service script runs and no
  // signal is obeyed.
  if (origin_.empty()) QOR_LOG_ERROR("The web application's address has no origin");
  SetMinSize(wxSize(800, 600));
  // A hidden window is maximised only once it is shown: laid out at the toolkit's default size
  // until then, the page loaded meanwhile would first be painted in a corner of the window.
  SetSize(wxDisplay(0u).GetClientArea());
  Maximize();

  const BrowserViewFactory& make = options.browser ? options.browser : MakeWebEngineView;
  browser_ = make(this, start_url_);
  splash_ = new SplashFrame(nullptr);

  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  sizer->Add(browser_->GetWindow(), 1, wxEXPAND);
  SetSizer(sizer);
  Layout();

  // The work is posted, so the frame may be gone when it runs. The weak pointer has to be tested
  // first, because IsGoing already uses the frame.
  notifications_.add_observer("LANG_CHANGE", [this, alive = std::weak_ptr<int>(alive_)](int) {
    dispatch_async_main([this, alive] {
      if (!alive.expired() && !IsGoing()) OnLanguageChange();
    });
  });

  browser_->OnDownloadStart([this] { return presenter_.GetDownloadPath(); });
  browser_->OnDownloadUpdate([this](wxCefDownloadItem& item) {
    if (downloads_) downloads_(item);
  });

  wxWindow* view = browser_->GetWindow();
  view->Bind(wxEVT_CEF_ERROR, &WebAppFrame::OnLoadError, this);
  view->Bind(wxEVT_CEF_TITLE_CHANGED, &WebAppFrame::OnTitleChanged, this);
  view->Bind(wxEVT_CEF_LOAD_START, &WebAppFrame::OnLoadStart, this);
  view->Bind(wxEVT_CEF_LOAD_END, &WebAppFrame::OnLoadEnd, this);
  Bind(wxEVT_TIMER, &WebAppFrame::OnReloadTimer, this, reload_timer_.GetId());
  Bind(wxEVT_CLOSE_WINDOW, &WebAppFrame::OnClose, this);
}

WebAppFrame::~WebAppFrame() {
  reload_timer_.Stop();
  // The splash is a top-level window of its own; it goes with the window it belongs to.
  if (splash_ != nullptr) splash_->Destroy();
}

// The credentials and login_wanted_ are set before the work is posted, so a login page that
// reports itself in between already finds them. If no page has loaded yet, TryToLogin returns and
// that signal starts the login later.
void WebAppFrame::Login(const std::string& user, const std::string& password) {
  user_ = user;
  password_ = password;
  login_wanted_ = true;
  dispatch_async_main([this, alive = std::weak_ptr<int>(alive_)] {
    if (alive.expired() || IsGoing()) return;
    // The splash covers only the wait for a first page; the "APP_PAGE" signal or Logout hides it.
    if (show_when_ready_ && !page_loaded_) {
      splash_->Show();
      ui::Utils::BringToFront(splash_);
    }
    TryToLogin();
  });
}

void WebAppFrame::Logout() {
  splash_->Hide();
  user_.clear();
  password_.clear();
  // Keeps the login page that follows a logout from being filled in again.
  login_wanted_ = false;
  RunServiceScript(webapp::kLogoutScript);
  QOR_LOG_INFO("Logged out from webview");
}

void WebAppFrame::ChangeLanguage(const std::string& code) {
  if (!webapp::IsOfferedLanguage(code)) return;
  RunServiceScript(webapp::SetLanguageScript(code));
}

// Works once: the flag is cleared when "APP_PAGE" brings the window up, so later pages do not
// raise it again.
void WebAppFrame::ShowWhenReady(bool show) { show_when_ready_ = show; }

void WebAppFrame::Reload() { browser_->Reload(); }

void WebAppFrame::TryToLogin() {
  if (!page_loaded_) return;  // the next "LOGIN_PAGE" calls again
  if (!IsServicePage()) {
    QOR_LOG_WARN("Credentials not sent: the page is not the web application's ({})",
                 browser_->GetCurrentURL());
    return;
  }
  // The language goes first; the login script presses the page's button 500 ms after it runs.
  RunServiceScript(webapp::SetLanguageScript(presenter_.GetActiveLanguage()));
  // LoginScript already contains the origin test, so RunScript is enough here.
  RunScript(webapp::LoginScript(user_, password_, origin_));
}

void WebAppFrame::ToggleFullScreen() { ShowFullScreen(!IsFullScreen()); }

// A window on which Destroy was called lives on in the application's list of pending deletions for
// a while; deferred work must treat it as gone already.
bool WebAppFrame::IsGoing() const {
  return IsBeingDeleted() || (wxTheApp != nullptr &&
                              wxTheApp->IsScheduledForDestruction(const_cast<WebAppFrame*>(this)));
}

bool WebAppFrame::IsServicePage() const {
  return webapp::IsSameOrigin(browser_->GetCurrentURL(), start_url_);
}

void WebAppFrame::RunScript(const std::string& script) { browser_->Execute(script); }

// The origin is tested twice: here against the address shown now, and in the script at the moment
// it runs, since the page may change in between.
void WebAppFrame::RunServiceScript(const std::string& script) {
  if (!IsServicePage()) {
    QOR_LOG_WARN("Script not run: the page is not the web application's ({})",
                 browser_->GetCurrentURL());
    return;
  }
  RunScript(webapp::OnlyForOrigin(script, origin_));
}

void WebAppFrame::OnTitleChanged(wxCommandEvent& event) {
  const std::string title = event.GetString().utf8_string();
  const webapp::TitleSignal signal = webapp::ParseTitle(title);
  // Leaves before the origin test, so the ordinary titles of other pages and "STANDBY" are not
  // logged.
  if (signal.kind == webapp::TitleSignal::kNone) return;
  // Any page can set its title to one of these words, so only the web application's own pages are
  // obeyed.
  if (!IsServicePage()) {
    // Once per page: its language check repeats every few seconds.
    if (!foreign_signal_logged_) {
      QOR_LOG_WARN("Ignored the signal {} of a page that is not the web application's ({})", title,
                   browser_->GetCurrentURL());
    }
    foreign_signal_logged_ = true;
    return;
  }
  switch (signal.kind) {
    case webapp::TitleSignal::kFullScreen:
      ToggleFullScreen();
      break;
    case webapp::TitleSignal::kLogout:
      presenter_.Logout();
      login_wanted_ = false;
      Hide();
      break;
    case webapp::TitleSignal::kLoginPage:
      // login_wanted_ stays set after the credentials are sent, so a later login page gets them
      // again until a logout.
      if (login_wanted_) {
        QOR_LOG_INFO("Webapp login");
        TryToLogin();
      }
      break;
    case webapp::TitleSignal::kAppPage:
      if (show_when_ready_ && presenter_.IsLoggedIn()) {
        // The window appears before the splash goes, so there is no moment with neither on the
        // screen.
        Show();
        ui::Utils::BringToFront(this);
        splash_->Hide();
        show_when_ready_ = false;
      }
      break;
    case webapp::TitleSignal::kLanguage:
      presenter_.ChangeLanguage(signal.language);
      break;
    case webapp::TitleSignal::kGotJson:
      QOR_LOG_WARN("Got json response, reload document");
      // A reload would fetch the same JSON address again, so the browser goes back to the start
      // page.
      browser_->NavigateTo(wxString::FromUTF8(start_url_));
      break;
    case webapp::TitleSignal::kNone:
      break;
  }
}

void WebAppFrame::OnLoadStart(wxCommandEvent& event) {
  QOR_LOG_INFO("Navigating to {}", event.GetString().utf8_string());
}

void WebAppFrame::OnLoadEnd(wxCommandEvent& event) {
  QOR_LOG_INFO("Navigated to {}", event.GetString().utf8_string());
  // Set before the page script runs, because the "LOGIN_PAGE" it may signal leads to TryToLogin,
  // which does nothing while this is false.
  page_loaded_ = true;
  foreign_signal_logged_ = false;
  // Runs on every page, whatever its origin; signals from other pages are dropped in
  // OnTitleChanged.
  RunScript(webapp::PageScript());
}

void WebAppFrame::OnLoadError(wxCommandEvent& event) {
  QOR_LOG_ERROR("Chromium error: {}", event.GetString().utf8_string());
  // Starting a running timer restarts it, so several errors in a row lead to one reload,
  // kReloadDelayMs after the last.
  reload_timer_.StartOnce(kReloadDelayMs);
}

void WebAppFrame::OnReloadTimer(wxTimerEvent&) {
  if (IsGoing()) return;
  QOR_LOG_INFO("Reloading view");
  browser_->Reload();
}

void WebAppFrame::OnClose(wxCloseEvent& event) {
  // A close request carries no logging-off flag in this toolkit (the end of the user's session
  // reaches the application instead), so the third value is always false.
  QOR_LOG_DEBUG("Closing window {} {} {}", event.CanVeto(), exiting_, false);
  // Never passed on: only the program's end destroys this window.
  if (exiting_ || !presenter_.IsWebPromptEnabled() || !event.CanVeto()) {
    Hide();
    return;
  }
  const wxString message =
      wxString::Format("%s %s", wxString::FromUTF8(config::APP_NAME),
                       _("will continue running in the background, do you want to close it "
                         "completely?"));
  DialogFrame dialog(message, wxString::FromUTF8(config::APP_NAME), kClosePromptFlags);
  const int result = dialog.ShowModal();
  // The check box counts whatever the answer, even a cancel; from then on closing hides the window
  // at once.
  if (dialog.IsCheckBoxSelected()) presenter_.SetWebPromptEnabled(false);
  // Any other answer, such as cancel, leaves the window open.
  if (result == DIALOG_NO) {
    Hide();
  } else if (result == DIALOG_YES) {
    if (app_ != nullptr) app_->DestroyAllFrames();
  }
}

// Reached through the posted LANG_CHANGE work. The language is set before the reload within one
// script, and neither happens on a page of another origin.
void WebAppFrame::OnLanguageChange() {
  RunServiceScript(webapp::SetLanguageAndReloadScript(presenter_.GetActiveLanguage()));
}
