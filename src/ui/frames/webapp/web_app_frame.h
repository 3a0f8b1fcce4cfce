#ifndef UI_FRAMES_WEBAPP_WEB_APP_FRAME_H_
#define UI_FRAMES_WEBAPP_WEB_APP_FRAME_H_

#include <wx/frame.h>
#include <wx/timer.h>

#include <functional>
#include <memory>
#include <string>

#include "notification_manager.h"
#include "ui/frames/webapp/browser_view.h"
#include "ui/frames/webapp/webapp_view.h"
#include "ui/web/cef_download_item.h"

class AppFrames;
class SplashFrame;
class wxCloseEvent;
class wxCommandEvent;
class wxTimerEvent;

// What a web-application window may differ in: tests run it against the stand-in, on a port
// known only at run time, and with a browser that records its calls.
struct WebAppFrameOptions {
  // The start address; its origin is the only one whose pages the window obeys and logs in.
  // Empty: config::WEBVIEW_URL.
  std::string start_url;
  // Empty: the web engine's view.
  BrowserViewFactory browser;
};

// The program's main window: the service's web application in a browser, logged in with the
// desktop session's credentials. A script injected after every load answers through the page
// title (see page_bridge.h). Title signals are obeyed, and credentials sent, only while the
// page shown has the origin of the start address; another site's page reached by a link or a
// redirect gets nothing. Closing asks whether to quit the program; the window is hidden, never
// destroyed, until the program ends. Log lines name this unit.
class WebAppFrame : public wxFrame, public webapp::View {
 public:
  static constexpr int kReloadDelayMs = 2000;

  // `downloads` receives every progress report of the page's downloads (the transfer-queue
  // presenter's OnWebDownload); `app` may be null in tests that never close the window.
  WebAppFrame(webapp::Presenter& presenter, std::function<void(const wxCefDownloadItem&)> downloads,
              AppFrames* app, WebAppFrameOptions options = {});
  ~WebAppFrame() override;

  // webapp::View.
  void Login(const std::string& user, const std::string& password) override;
  void Logout() override;
  void ChangeLanguage(const std::string& code) override;
  void ShowWhenReady(bool show) override;
  void Reload() override;

  // Set before every planned end: a close request then hides the window without asking.
  void SetExiting(bool exiting) { exiting_ = exiting; }
  bool IsExiting() const { return exiting_; }
  // Sends the stored credentials to the page, once it has loaded and while it is the service's.
  void TryToLogin();
  void ToggleFullScreen();

  SplashFrame* splash() const { return splash_; }
  BrowserView& browser() const { return *browser_; }
  const std::string& start_url() const { return start_url_; }
  bool IsReloadPending() const { return reload_timer_.IsRunning(); }

 private:
  // Destroyed or about to be: posted steps and the timer leave it alone.
  bool IsGoing() const;
  // Whether the main frame shows a page of the start address's origin.
  bool IsServicePage() const;
  void RunScript(const std::string& script);
  // Runs `script` only on the service's pages: now, and in the page when it runs.
  void RunServiceScript(const std::string& script);

  void OnTitleChanged(wxCommandEvent& event);
  void OnLoadStart(wxCommandEvent& event);
  void OnLoadEnd(wxCommandEvent& event);
  void OnLoadError(wxCommandEvent& event);
  void OnReloadTimer(wxTimerEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnLanguageChange();

  webapp::Presenter& presenter_;
  std::function<void(const wxCefDownloadItem&)> downloads_;
  AppFrames* app_;
  std::string start_url_;
  std::string origin_;
  std::unique_ptr<BrowserView> browser_;
  SplashFrame* splash_ = nullptr;

  bool page_loaded_ = false;
  bool login_wanted_ = false;
  bool show_when_ready_ = false;
  bool exiting_ = false;
  bool foreign_signal_logged_ = false;
  std::string user_;
  std::string password_;

  // The reload after a load error: one-shot, on the GUI thread, gone with the window.
  wxTimer reload_timer_;
  // Posted steps check it, so none runs on a window that is gone.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  qor::notification_manager notifications_;
};

#endif  // UI_FRAMES_WEBAPP_WEB_APP_FRAME_H_
