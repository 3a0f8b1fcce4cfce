#ifndef TESTS_FRAMES_WEBAPP_FAKES_H_
#define TESTS_FRAMES_WEBAPP_FAKES_H_

// Stand-ins for what the web-application, help and about windows talk to: the web-app
// presenter, a browser that records its calls and raises the web view's events, and the
// application's window accessors.

#include <wx/frame.h>
#include <wx/panel.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/frames/app_frames.h"
#include "ui/frames/webapp/browser_view.h"
#include "ui/frames/webapp/webapp_view.h"
#include "ui/web/cef_events.h"

namespace frames_testing {

class FakeWebAppPresenter : public webapp::Presenter {
 public:
  void Logout() override { ++logouts; }
  void ChangeLanguage(const std::string& code) override { languages.push_back(code); }
  std::string GetActiveLanguage() override { return active_language; }
  bool IsWebPromptEnabled() override { return prompt; }
  bool IsLoggedIn() override { return logged_in; }
  std::string GetDownloadPath() override { return download_path; }
  void SetWebPromptEnabled(bool enabled) override {
    prompt = enabled;
    prompt_writes.push_back(enabled);
  }

  int logouts = 0;
  std::vector<std::string> languages;
  std::string active_language = "fi";
  bool prompt = true;
  std::vector<bool> prompt_writes;
  bool logged_in = true;
  std::string download_path;
};

// Everything the window asks of its browser, kept; events are raised on the browser's window as
// the web view raises them.
struct BrowserRecord {
  std::vector<std::string> scripts;
  std::vector<std::string> navigations;
  int reloads = 0;
  std::string current_url;
  std::function<std::string()> folder_provider;
  std::function<void(wxCefDownloadItem&)> download_callback;
  wxWindow* window = nullptr;

  void Raise(wxEventType type, const std::string& text) {
    wxCommandEvent event(type, window->GetId());
    event.SetString(wxString::FromUTF8(text));
    window->GetEventHandler()->ProcessEvent(event);
  }
  void Title(const std::string& title) { Raise(wxEVT_CEF_TITLE_CHANGED, title); }
  // A completed load of `url`, which the main frame then shows.
  void Loaded(const std::string& url) {
    current_url = url;
    Raise(wxEVT_CEF_LOAD_START, url);
    Raise(wxEVT_CEF_LOAD_END, url);
  }
  void Error(const std::string& text) { Raise(wxEVT_CEF_ERROR, text); }
  // The scripts run since the last call.
  std::vector<std::string> TakeScripts() {
    std::vector<std::string> taken;
    taken.swap(scripts);
    return taken;
  }
};

class FakeBrowserView : public BrowserView {
 public:
  FakeBrowserView(wxWindow* parent, std::shared_ptr<BrowserRecord> record)
      : record_(std::move(record)) {
    record_->window = new wxPanel(parent);
  }
  wxWindow* GetWindow() override { return record_->window; }
  void NavigateTo(const wxString& url) override {
    record_->navigations.push_back(url.utf8_string());
  }
  void Reload() override { ++record_->reloads; }
  void Execute(const std::string& script) override { record_->scripts.push_back(script); }
  std::string GetCurrentURL() const override { return record_->current_url; }
  void OnDownloadStart(const std::function<std::string()>& provider) override {
    record_->folder_provider = provider;
  }
  void OnDownloadUpdate(const std::function<void(wxCefDownloadItem&)>& callback) override {
    record_->download_callback = callback;
  }

 private:
  std::shared_ptr<BrowserRecord> record_;
};

inline BrowserViewFactory RecordingBrowser(std::shared_ptr<BrowserRecord> record) {
  return [record](wxWindow* parent, const std::string& url) {
    record->navigations.push_back("start " + url);
    return std::make_unique<FakeBrowserView>(parent, record);
  };
}

// The application's window accessors: the web-application window is whatever the test sets;
// the rest are absent.
class FakeAppFrames : public AppFrames {
 public:
  void ShowFrame(wxFrame* frame) override {
    shown.push_back(frame);
    if (frame != nullptr) frame->Show();
  }
  wxFrame* GetLoginFrame() override { return nullptr; }
  wxFrame* GetFolderSelectionFrame() override { return nullptr; }
  wxFrame* GetAboutFrame() override { return nullptr; }
  wxFrame* GetSettingsFrame() override { return nullptr; }
  wxFrame* GetTransferQueueFrame() override { return nullptr; }
  wxFrame* GetRestoreFrame() override { return nullptr; }
  wxFrame* GetHelpFrame() override { return nullptr; }
  wxFrame* GetWebAppFrame() override { return web_app; }
  void ShowUpdateDialog() override {}
  void HideAllFrames() override {}
  void DestroyAllFrames() override { ++destroy_all; }

  wxFrame* web_app = nullptr;
  std::vector<wxFrame*> shown;
  int destroy_all = 0;
};

}  // namespace frames_testing

#endif  // TESTS_FRAMES_WEBAPP_FAKES_H_
