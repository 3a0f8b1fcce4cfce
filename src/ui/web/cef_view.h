#ifndef UI_WEB_CEF_VIEW_H_
#define UI_WEB_CEF_VIEW_H_

#include <wx/window.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "ui/web/cef_download_item.h"
#include "ui/web/cef_events.h"

class wxCefClient;
class wxWebView;

// A child window showing one embedded browser, its only child, which fills it. Starts the web
// engine on first use. Load, title and error notifications arrive on the view as the
// wxEVT_CEF_* events; downloads go to the folder provider's folder and are reported to the update
// callback. With no engine on the system the view stays blank and every operation does nothing.
// GUI thread only. Texts cross as UTF-8.
class wxCefView : public wxWindow {
 public:
  wxCefView(wxWindow* parent, const wxString& url, int id);
  // Nothing is queued on the view any more; its downloads go on unreported.
  ~wxCefView() override;

  void NavigateTo(const wxString& url);
  void Reload();
  void Back();
  // Runs the script in the main frame at global scope; an empty text runs nothing. The text is
  // never logged (it may carry credentials).
  void Execute(const wxString& script);
  // Asked for the target folder of every new download; "" or no provider: the user's download
  // folder.
  void OnDownloadStart(const std::function<std::string()>& folderProvider);
  // Called with every delivered progress report of a download, on the GUI thread.
  void OnDownloadUpdate(const std::function<void(wxCefDownloadItem&)>& callback);

  // The address of the page the main frame shows (its last committed load), "" before the
  // first. Check its origin before handing the page anything.
  wxString GetCurrentURL() const;
  // Where new-window requests for web addresses go; the system's browser by default.
  void SetBrowserLauncher(std::function<void(const std::string& url)> launcher);
  // How long a download may go without any sign before it is reported cancelled (2 minutes).
  void SetDownloadStallTimeout(std::chrono::milliseconds timeout);
  // The toolkit's browser, the view's only child; null without an engine.
  wxWebView* GetBrowser() const;

 private:
  std::unique_ptr<wxCefClient> client_;
};

#endif  // UI_WEB_CEF_VIEW_H_
