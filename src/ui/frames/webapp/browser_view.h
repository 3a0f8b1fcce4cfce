#ifndef UI_FRAMES_WEBAPP_BROWSER_VIEW_H_
#define UI_FRAMES_WEBAPP_BROWSER_VIEW_H_

#include <wx/string.h>

#include <functional>
#include <memory>
#include <string>

#include "ui/web/cef_download_item.h"

class wxWindow;

// What the web-application window uses of its browser: a child window that raises the
// wxEVT_CEF_* events, the few browser operations, and the download hooks. The program's is the
// web engine's view; window tests put in one that records the calls. GUI thread only.
class BrowserView {
 public:
  virtual ~BrowserView() = default;

  // The child window that fills the frame and raises the events; owned by the window tree.
  virtual wxWindow* GetWindow() = 0;
  virtual void NavigateTo(const wxString& url) = 0;
  virtual void Reload() = 0;
  // Runs a script in the main frame (UTF-8 text).
  virtual void Execute(const std::string& script) = 0;
  // The address the main frame shows now, "" before the first load.
  virtual std::string GetCurrentURL() const = 0;
  virtual void OnDownloadStart(const std::function<std::string()>& folder_provider) = 0;
  virtual void OnDownloadUpdate(const std::function<void(wxCefDownloadItem&)>& callback) = 0;
};

// Makes the browser as a child of `parent`, loading `url`.
using BrowserViewFactory =
    std::function<std::unique_ptr<BrowserView>(wxWindow* parent, const std::string& url)>;

// The web engine's view (wxCefView).
std::unique_ptr<BrowserView> MakeWebEngineView(wxWindow* parent, const std::string& url);

#endif  // UI_FRAMES_WEBAPP_BROWSER_VIEW_H_
