/*
 * Sits between one view and its browser: toolkit events and the native layer's delegate calls come
 * in, and command events for the view or records for the update callback go out. A committed load
 * stores its address and resets the title filter, and the load end later reports that stored
 * address. Downloads live in a map by key, which target choice, reporting and the timer for held
 * updates share. Callbacks run program code that can change this state, so lookups, copies and
 * early returns are arranged around them.
 */
#include "ui/web/cef_client.h"

#include <wx/stdpaths.h>
#include <wx/utils.h>
#include <wx/webview.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "log.h"
#include "ui/web/cef.h"
#include "ui/web/cef_events.h"
#include "ui/web/cef_view.h"
#include "ui/web/download_name.h"
#include "ui/web/navigation_rule.h"

namespace {

using ui::web::platform::DownloadReport;

// Where downloads go when the program names no folder: the user's download folder, else home.
std::string FallbackFolder() {
  wxString folder = wxStandardPaths::Get().GetUserDir(wxStandardPaths::Dir_Downloads);
  if (folder.empty()) folder = wxGetHomeDir();
  return folder.utf8_string();
}

void OpenInSystemBrowser(const std::string& url) {
  // The address stays out of the log; only the failure is noted.
  if (!wxLaunchDefaultBrowser(wxString::FromUTF8(url))) {
    QOR_LOG_WARN("The system's browser did not open a page");
  }
}

}  // namespace

wxCefClient::wxCefClient(wxCefView* view)
    : view_(view), launcher_(OpenInSystemBrowser), held_updates_(this) {
  // The timer has this object as its owner, so its events arrive here; binding by its id keeps the
  // handler to this timer.
  Bind(wxEVT_TIMER, &wxCefClient::OnHeldUpdatesDue, this, held_updates_.GetId());
}

wxCefClient::~wxCefClient() {
  // Stopped before the teardown, so no tick starts on a client that is going away.
  held_updates_.Stop();
  CloseBrowser();
}

void wxCefClient::Attach(wxWebView* browser) {
  browser_ = browser;
  // The delegate base is private, so the conversion has to happen inside a member;
  // std::make_unique could not do it.
  NativeViewDelegate& delegate = *this;
  native_ = std::make_unique<ui::web::platform::NativeView>(*browser, delegate,
                                                            wxCef::Get()->authorities());
  // A timeout set before there was a browser was only stored; it takes effect here.
  native_->SetStallTimeout(stall_timeout_);
  browser_->EnableContextMenu(false);
  browser_->Bind(wxEVT_WEBVIEW_NAVIGATING, &wxCefClient::OnNavigating, this);
  browser_->Bind(wxEVT_WEBVIEW_NAVIGATED, &wxCefClient::OnNavigated, this);
  browser_->Bind(wxEVT_WEBVIEW_LOADED, &wxCefClient::OnLoaded, this);
  browser_->Bind(wxEVT_WEBVIEW_TITLE_CHANGED, &wxCefClient::OnTitleChanged, this);
  browser_->Bind(wxEVT_WEBVIEW_NEWWINDOW, &wxCefClient::OnNewWindowEvent, this);
  // Load failures come from the engine directly (with their kind); the toolkit's report of
  // them would only travel up to the windows above.
  browser_->Bind(wxEVT_WEBVIEW_ERROR, [](wxWebViewEvent&) {});
}

// Safe to repeat: the view calls it and the destructor calls it again, and the second call finds
// no browser.
void wxCefClient::CloseBrowser() {
  if (browser_ == nullptr) return;
  wxCef::PrintDiagnostic("Do Close");
  // The native side was built on a reference to the browser, so it goes while the browser still
  // exists.
  native_.reset();
  wxWebView* browser = browser_;
  // Cleared before the delete, so anything that asks for the browser during its destruction gets
  // null.
  browser_ = nullptr;
  delete browser;
  wxCef::PrintDiagnostic("Before Close");
}

void wxCefClient::Execute(const std::string& script) {
  if (native_) native_->Evaluate(script);
}

void wxCefClient::OnDownloadStart(const std::function<std::string()>& folder_provider) {
  folder_provider_ = folder_provider;
}

void wxCefClient::OnDownloadUpdate(const std::function<void(wxCefDownloadItem&)>& callback) {
  update_callback_ = callback;
}

void wxCefClient::SetDownloadStallTimeout(std::chrono::milliseconds timeout) {
  stall_timeout_ = timeout;
  if (native_) native_->SetStallTimeout(timeout);
}

void wxCefClient::OnNavigating(wxWebViewEvent& event) {
  if (ui::web::IsLocalFileAddress(event.GetURL().utf8_string())) {
    QOR_LOG_INFO("Web view refused to open a local file");
    event.Veto();
  }
}

void wxCefClient::OnNavigated(wxWebViewEvent& event) {
  committed_url_ = event.GetURL().utf8_string();
  // A flag left by an earlier load must not swallow the end of this one.
  load_abandoned_ = false;
  titles_.Reset();
  Queue(wxEVT_CEF_LOAD_START, committed_url_);
}

void wxCefClient::OnLoaded(wxWebViewEvent&) {
  // The flag is used up by one finish notification, so the next load reports its end normally.
  if (load_abandoned_) {
    load_abandoned_ = false;
    return;
  }
  // The committed address: the toolkit's is already the next load's when one has started.
  Queue(wxEVT_CEF_LOAD_END, committed_url_);
}

void wxCefClient::OnTitleChanged(wxWebViewEvent& event) {
  const std::string title = event.GetString().utf8_string();
  // Titles from the engine and from the script share one filter, which decides whether this one
  // becomes an event.
  if (titles_.FromEngine(title)) Queue(wxEVT_CEF_TITLE_CHANGED, title);
}

// The engine would replace the view's page with the new window's; the toolkit opens none.
void wxCefClient::OnNewWindowEvent(wxWebViewEvent& event) {
  event.Veto();
  OnNewWindow(event.GetURL().utf8_string());
}

// Reached from the toolkit's event and from the native delegate alike, so both routes pass the
// same address check.
void wxCefClient::OnNewWindow(const std::string& url) {
  if (!ui::web::IsWebAddress(url)) {
    QOR_LOG_INFO("Web view refused a new window that is no web page");
    return;
  }
  // An empty launcher can be set, and calling an empty std::function throws.
  if (launcher_) launcher_(url);
}

void wxCefClient::OnScriptTitle(const std::string& title) {
  if (titles_.FromScript(title)) Queue(wxEVT_CEF_TITLE_CHANGED, title);
}

void wxCefClient::OnLoadFailed(const std::string& message) { Queue(wxEVT_CEF_ERROR, message); }

void wxCefClient::OnLoadAbandoned() { load_abandoned_ = true; }

std::string wxCefClient::OnDownloadTarget(uint64_t key, const std::string& suggested_name) {
  // Without a provider the folder is "", which makes DownloadTarget use the fallback.
  const std::string folder = folder_provider_ ? folder_provider_() : std::string();
  const std::string target =
      ui::web::DownloadTarget(folder, ui::web::SafeDownloadName(suggested_name), FallbackFolder(),
                              [this](const std::string& path) { return IsTaken(path); });
  // Reserves the path before the file exists. Two downloads of "a.pdf" started together get
  // "a.pdf" and "a (1).pdf", because IsTaken also looks here.
  downloads_[key].target = target;
  return target;
}

void wxCefClient::OnDownloadReport(
    uint64_t key, const DownloadReport& report,
    const std::shared_ptr<ui::web::platform::DownloadControl>& control) {
  if (report.phase == DownloadReport::Phase::kRunning) {
    Deliver(downloads_[key], report, control);  // the callback may end downloads: nothing after
    return;
  }
  // Out of the map first: its target is free again, and nothing held of it is delivered later.
  auto node = downloads_.extract(key);
  // A download that ends without ever having asked for a target or reported progress has no entry;
  // a fresh state lets its end be delivered all the same.
  DownloadState ended = node.empty() ? DownloadState() : std::move(node.mapped());
  Deliver(ended, report, control);
  // A failure that follows a requested cancel is expected and not logged. The id is read from the
  // local state, which the callback cannot remove.
  if (report.phase == DownloadReport::Phase::kFailed && !(control && control->cancel_requested())) {
    QOR_LOG_WARN("Web download {} failed: {}", ended.id, report.error);
  }
}

void wxCefClient::Deliver(DownloadState& state, const DownloadReport& report,
                          const std::shared_ptr<ui::web::platform::DownloadControl>& control) {
  const bool final = report.phase != DownloadReport::Phase::kRunning;
  const bool cancelled = control && control->cancel_requested();
  // Checked before numbering, so a download cancelled ahead of its first delivery uses up no id.
  if (!update_callback_ || cancelled) return;
  if (!state.throttle.Pass(std::chrono::steady_clock::now(), final)) {
    // Overwrites an earlier held report: of a burst, only the newest survives.
    state.held = report;
    state.held_control = control;
    ScheduleHeldUpdates();
    return;
  }
  // Whatever was held is older than this report; left in place, the timer would deliver it
  // afterwards and progress would jump back.
  state.held.reset();
  state.held_control.reset();
  // Numbered at the first update delivered, so the ids have no gaps.
  if (state.id == 0) state.id = wxCef::Get()->download_ids().Next();

  wxCefDownloadItem item;
  item.id = state.id;
  item.full_path = report.full_path;
  item.total_bytes = report.total_bytes;
  item.received_bytes = report.received_bytes;
  // With no announced size and 5000 bytes received, the final record says 5000 of 5000 instead of
  // 5000 of 0.
  if (report.phase == DownloadReport::Phase::kComplete && item.total_bytes == 0) {
    item.total_bytes = item.received_bytes;  // the size was never announced
  }
  item.is_canceled = report.phase == DownloadReport::Phase::kFailed;
  item.is_complete = report.phase == DownloadReport::Phase::kComplete;
  item.current_speed = report.current_speed;
  item.callback = control;
  // A copy: the callback may set another one while it runs.
  const auto callback = update_callback_;
  callback(item);
}

// One timer serves all downloads: it is set for the earliest held update, or stopped when none is
// held.
void wxCefClient::ScheduleHeldUpdates() {
  std::optional<ui::web::UpdateThrottle::clock::time_point> due;
  for (const auto& [key, state] : downloads_) {
    if (state.held && (!due || state.throttle.next_pass() < *due)) due = state.throttle.next_pass();
  }
  if (!due) {
    held_updates_.Stop();
    return;
  }
  // Rounded up, so 12.3 ms left becomes 13 ms and the tick does not come just before the update
  // may pass. A due time already past would give zero or less, hence the minimum of 1 ms.
  const auto wait =
      std::chrono::ceil<std::chrono::milliseconds>(*due - ui::web::UpdateThrottle::clock::now());
  held_updates_.StartOnce(
      static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 1)));
}

void wxCefClient::OnHeldUpdatesDue(wxTimerEvent&) {
  const auto now = ui::web::UpdateThrottle::clock::now();
  // Keys are collected first, because a callback that changes the map would break a loop running
  // over it.
  std::vector<uint64_t> due;
  for (const auto& [key, state] : downloads_) {
    if (state.held && state.throttle.next_pass() <= now) due.push_back(key);
  }
  // Looked up one by one: a callback may end other downloads.
  for (const uint64_t key : due) {
    const auto found = downloads_.find(key);
    if (found == downloads_.end() || !found->second.held) continue;
    // Copied out, since Deliver clears the held report before it reads the fields of the one it
    // was given.
    const DownloadReport report = *found->second.held;
    const auto control = found->second.held_control;
    Deliver(found->second, report, control);
  }
  // Sets the timer again for updates whose period has not ended yet.
  ScheduleHeldUpdates();
}

void wxCefClient::Queue(wxEventType type, const std::string& text) {
  if (view_ == nullptr) return;
  auto* event = new wxCommandEvent(type, view_->GetId());
  event->SetString(wxString::FromUTF8(text));
  // The handler takes ownership of the event and processes it later from the event loop, so the
  // window's code does not run inside the browser's own callback.
  view_->GetEventHandler()->QueueEvent(event);
}

// Any entry counts, a dangling link too: a download never writes through one. A folder that
// cannot be read fails the download later, in the engine.
bool wxCefClient::IsTaken(const std::string& path) const {
  // Targets of running downloads count even before their files appear on disk.
  for (const auto& [key, download] : downloads_) {
    if (download.target == path) return true;
  }
  // The error-code form reports a failure without throwing.
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  return !error && status.type() != std::filesystem::file_type::not_found;
}
