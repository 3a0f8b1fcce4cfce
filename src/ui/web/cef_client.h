#ifndef UI_WEB_CEF_CLIENT_H_
#define UI_WEB_CEF_CLIENT_H_

#include <wx/event.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ui/web/cef_download_item.h"
#include "ui/web/download_updates.h"
#include "ui/web/platform/web_engine.h"
#include "ui/web/title_filter.h"

class wxCefView;
class wxWebView;
class wxWebViewEvent;

// The engine-side client of one web view (internal to the view). Turns what the browser
// reports into the view's events and download records:
// - load start and end of the main frame, every title, and failed loads that were not aborted
//   become the wxEVT_CEF_* events, queued on the view;
// - navigations to local files are refused; new-window requests never open a window: web
//   addresses go to the system's browser, anything else is refused;
// - a download whose bytes differ from the length it announced ends failed, its file removed;
// - the context menu is off;
// - downloads go straight to the folder the provider names, under a safe name that replaces
//   no file, and each change becomes a wxCefDownloadItem for the update callback, paced, the
//   last change of a burst delivered when its period ends.
class wxCefClient : public wxEvtHandler, private ui::web::platform::NativeViewDelegate {
 public:
  using Launcher = std::function<void(const std::string& url)>;

  explicit wxCefClient(wxCefView* view);
  ~wxCefClient() override;
  wxCefClient(const wxCefClient&) = delete;
  wxCefClient& operator=(const wxCefClient&) = delete;

  // Takes the view's browser, a child window of the view, and connects to it.
  void Attach(wxWebView* browser);
  // The view is going: nothing is queued on it any more.
  void DetachView() { view_ = nullptr; }
  // Disconnects from the browser and destroys it; the view's operations then do nothing.
  void CloseBrowser();

  // Null before Attach and after CloseBrowser.
  wxWebView* GetBrowser() const { return browser_; }
  void Execute(const std::string& script);
  const std::string& current_url() const { return committed_url_; }

  void OnDownloadStart(const std::function<std::string()>& folder_provider);
  void OnDownloadUpdate(const std::function<void(wxCefDownloadItem&)>& callback);
  void SetBrowserLauncher(Launcher launcher) { launcher_ = std::move(launcher); }
  void SetDownloadStallTimeout(std::chrono::milliseconds timeout);

 private:
  struct DownloadState {
    uint32_t id = 0;
    std::string target;
    ui::web::UpdateThrottle throttle;
    // The last update the throttle held back, delivered when its period ends unless another
    // comes first.
    std::optional<ui::web::platform::DownloadReport> held;
    std::shared_ptr<ui::web::platform::DownloadControl> held_control;
  };

  void OnNavigating(wxWebViewEvent& event);
  void OnNavigated(wxWebViewEvent& event);
  void OnLoaded(wxWebViewEvent& event);
  void OnTitleChanged(wxWebViewEvent& event);
  void OnNewWindowEvent(wxWebViewEvent& event);
  void OnHeldUpdatesDue(wxTimerEvent& event);

  // NativeViewDelegate
  void OnScriptTitle(const std::string& title) override;
  void OnNewWindow(const std::string& url) override;
  void OnLoadFailed(const std::string& message) override;
  void OnLoadAbandoned() override;
  std::string OnDownloadTarget(uint64_t key, const std::string& suggested_name) override;
  void OnDownloadReport(
      uint64_t key, const ui::web::platform::DownloadReport& report,
      const std::shared_ptr<ui::web::platform::DownloadControl>& control) override;

  // Delivers `report` unless the throttle holds it back. The callback may end downloads, so
  // `state` may be gone afterwards.
  void Deliver(DownloadState& state, const ui::web::platform::DownloadReport& report,
               const std::shared_ptr<ui::web::platform::DownloadControl>& control);
  void ScheduleHeldUpdates();
  void Queue(wxEventType type, const std::string& text);
  bool IsTaken(const std::string& path) const;

  wxCefView* view_;
  wxWebView* browser_ = nullptr;
  std::unique_ptr<ui::web::platform::NativeView> native_;
  std::chrono::milliseconds stall_timeout_ = std::chrono::minutes(2);
  std::function<std::string()> folder_provider_;
  std::function<void(wxCefDownloadItem&)> update_callback_;
  Launcher launcher_;
  ui::web::TitleFilter titles_;
  // The address of the main frame's last committed load.
  std::string committed_url_;
  // The current load ended without a page; its finish notification is not a load end.
  bool load_abandoned_ = false;
  // The downloads not yet ended; their targets may not exist on disk yet.
  std::map<uint64_t, DownloadState> downloads_;
  // Fires when the earliest held update is due.
  wxTimer held_updates_;
};

#endif  // UI_WEB_CEF_CLIENT_H_
