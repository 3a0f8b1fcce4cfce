#ifndef UI_WEB_PLATFORM_WEB_ENGINE_H_
#define UI_WEB_PLATFORM_WEB_ENGINE_H_

// The web engine of this platform: WebKitGTK (API 4.0, the one the toolkit's web view links)
// behind wxWebView's WebKit backend. The toolkit's view covers loading, history, navigation and
// new-window requests and the engine's title notification; this layer adds, through WebKit
// directly, what the toolkit has no call for:
// - a fresh shared context for each run (no website data of earlier runs, none left after the
//   run either: the toolkit makes its views on WebKit's default context, so the layer cannot
//   give them one that keeps its data in memory) that fails loads on certificate errors;
// - certificates of an extra authority file, accepted after a full chain and host check;
// - script evaluation at global scope without a nested event loop;
// - every title a script sets, in order (WebKit reports one per script run), from the top
//   frame only;
// - window.open taken over in every frame (WebKit aborts on it in the toolkit's views);
// - load failures told apart from aborted loads, and blanked with their address kept;
// - downloads of one view written straight to a file the client names, with progress, cancel,
//   and an end even when the engine never reports one.
// WebKit's UI process sees main-frame loads only; sub-frames report neither loads nor failures.
// Everything here runs on the GUI thread, inside the GLib loop the toolkit drives.

#include <wx/string.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ui/web/cef_download_item.h"

class wxWebView;
typedef struct _GError GError;
typedef struct _GTlsDatabase GTlsDatabase;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitDownload WebKitDownload;
typedef struct _WebKitUserScript WebKitUserScript;
typedef struct _WebKitJavascriptResult WebKitJavascriptResult;

namespace ui::web::platform {

// Whether the toolkit can create web views of `backend`.
bool BackendAvailable(const wxString& backend);

// Readies the engine's shared context for this run: certificate errors fail the load, and the
// website data earlier runs left behind (disk cache, cookies, local storage, databases) is
// removed. `ready` runs on the GUI thread once that is done. WebKit's data manager works only
// once a web view exists: call it right after the first browser is made, before the event loop
// runs again (its first page's requests then come after the removal).
void PrepareEngine(std::function<void()> ready);

// Removes the website data of this run (disk cache, cookies, local storage, databases), which
// WebKit keeps on disk, and waits for it at most `patience`, running the GLib loop meanwhile.
// Only after PrepareEngine. False when it did not finish in time.
bool ForgetWebsiteData(std::chrono::milliseconds patience);

// The host part of an address, "" when it has none.
std::string UriHost(const std::string& uri);

// Certificate authorities read from a PEM file, trusted by web views beside the system's.
class TrustedAuthorities {
 public:
  // Throws std::runtime_error when the file cannot be read as certificates.
  explicit TrustedAuthorities(const std::string& pem_file);
  ~TrustedAuthorities();
  TrustedAuthorities(const TrustedAuthorities&) = delete;
  TrustedAuthorities& operator=(const TrustedAuthorities&) = delete;

  // Whether `certificate` (a GTlsCertificate with the chain the server sent) leads to one of
  // these authorities, is valid now, and names the host of `uri`.
  bool Verify(void* certificate, const std::string& uri) const;

 private:
  GTlsDatabase* database_;
};

// The failures WebKit itself counts as aborted loads, which show no error: cancelled (stopped
// or replaced by another load), interrupted because the response became a download, or handed
// to a plug-in.
bool IsAbortedLoad(const GError& error);

// A download as the engine reports it.
struct DownloadReport {
  enum class Phase { kRunning, kComplete, kFailed };

  std::string full_path;
  // 0 while unknown.
  int64_t total_bytes = 0;
  int64_t received_bytes = 0;
  int64_t current_speed = 0;
  Phase phase = Phase::kRunning;
  // What went wrong, for kFailed.
  std::string error;
};

// The engine's side of one download, shared with whoever holds its cancel handle. Holds a
// reference to WebKit's download object, so cancelling stays safe after the end.
class DownloadControl : public wxCefDownloadHandle {
 public:
  explicit DownloadControl(WebKitDownload* download);
  ~DownloadControl() override;
  DownloadControl(const DownloadControl&) = delete;
  DownloadControl& operator=(const DownloadControl&) = delete;

  void Cancel() override;
  // Cancel() was called before the download ended.
  bool cancel_requested() const { return cancel_requested_; }
  // The download has ended; Cancel() does nothing from now on.
  void MarkEnded() { ended_ = true; }

 private:
  WebKitDownload* download_;
  bool cancel_requested_ = false;
  bool ended_ = false;
};

// What a native view reports. Calls arrive on the GUI thread from inside WebKit's signal
// handlers, so they must not destroy the view.
class NativeViewDelegate {
 public:
  // A title of the top frame's page, in order: each one set through document.title, and the
  // title a change of the <title> element leaves once the page's script yields. Frames cannot
  // send these.
  virtual void OnScriptTitle(const std::string& title) = 0;
  // A frame of the page asked for a new window (window.open, after a click) for `url`, of any
  // kind. The view opens none itself.
  virtual void OnNewWindow(const std::string& url) = 0;
  // A main-frame load failed and was not aborted. The page shows a blank white page now, under
  // the failed address, so a reload asks for that address again.
  virtual void OnLoadFailed(const std::string& message) = 0;
  // A main-frame load ended without a page of its own (failed, aborted, or retried after a
  // certificate check); WebKit's finish notification of that load follows.
  virtual void OnLoadAbandoned() = 0;
  // The UTF-8 path to write the download `key` (unique per view) to, for the name WebKit
  // suggests (not sanitised). Asked once per download, before its first report.
  virtual std::string OnDownloadTarget(uint64_t key, const std::string& suggested_name) = 0;
  // A change of the download `key`. Once the phase is no longer kRunning the key is done.
  // `control` is null for a download refused before it started.
  virtual void OnDownloadReport(uint64_t key, const DownloadReport& report,
                                const std::shared_ptr<DownloadControl>& control) = 0;

 protected:
  ~NativeViewDelegate() = default;
};

// The WebKit side of one toolkit web view.
class NativeView {
 public:
  // Attaches to the WebKit view behind `browser`, which must outlive this object. Create it
  // right after the browser, before the event loop runs again, so that the first page already
  // reports its script titles.
  NativeView(wxWebView& browser, NativeViewDelegate& delegate,
             std::shared_ptr<const TrustedAuthorities> authorities);
  // Disconnects from WebKit: the delegate is called no more. Running downloads go on unreported.
  ~NativeView();
  NativeView(const NativeView&) = delete;
  NativeView& operator=(const NativeView&) = delete;

  // Runs `script` (UTF-8) in the main frame at global scope; its result and errors are dropped.
  void Evaluate(const std::string& script);
  // How long a running download may go without any sign from the engine before it is ended as
  // failed and cancelled: WebKit's network process can die mid-download and never report.
  void SetStallTimeout(std::chrono::milliseconds timeout) { stall_timeout_ = timeout; }

  // Signal handlers and download bookkeeping, in the implementation files.
  struct Signals;
  struct DownloadSignals;
  struct Download;

 private:
  friend struct Signals;
  friend struct DownloadSignals;

  void StartDownload(WebKitDownload* download);
  void EndDownload(Download& download, DownloadReport::Phase phase, const std::string& error);
  void Report(Download& download, DownloadReport::Phase phase, const std::string& error);
  void RefuseDownload(const std::string& suggested_name, const std::string& reason);
  // The text of a message the layer's own scripts posted with this view's key; nullopt for
  // anything else (logged once).
  std::optional<std::string> KeyedMessage(WebKitJavascriptResult* result);

  WebKitWebView* view_;
  // Messages without it come from page scripts, of any frame, not from the layer's own.
  const std::string message_key_;
  bool forged_message_logged_ = false;
  WebKitUserScript* title_script_;
  WebKitUserScript* open_script_;
  NativeViewDelegate& delegate_;
  std::shared_ptr<const TrustedAuthorities> authorities_;
  std::chrono::milliseconds stall_timeout_ = std::chrono::minutes(2);
  // The address last loaded again after its certificate was accepted, so a second certificate
  // failure of it is reported instead of retried forever.
  std::string certificate_retry_;
  uint64_t last_key_ = 0;
  std::map<uint64_t, std::unique_ptr<Download>> downloads_;
};

}  // namespace ui::web::platform

#endif  // UI_WEB_PLATFORM_WEB_ENGINE_H_
