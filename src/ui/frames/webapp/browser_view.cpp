/*
 * Adapts wxCefView to the BrowserView interface by handing each call on to the view, converting
 * text between UTF-8 strings and wxString where the two differ.
 */
#include "ui/frames/webapp/browser_view.h"

#include "ui/web/cef_view.h"

namespace {

// Deleting this object leaves the window alone, and it must not be called once the window tree has
// destroyed the view.
class WebEngineView : public BrowserView {
 public:
  WebEngineView(wxWindow* parent, const std::string& url)
      : view_(new wxCefView(parent, wxString::FromUTF8(url), wxID_ANY)) {}

  wxWindow* GetWindow() override { return view_; }
  void NavigateTo(const wxString& url) override { view_->NavigateTo(url); }
  void Reload() override { view_->Reload(); }
  // FromUTF8 yields an empty string for malformed UTF-8, so the script has to be valid.
  void Execute(const std::string& script) override { view_->Execute(wxString::FromUTF8(script)); }
  std::string GetCurrentURL() const override { return view_->GetCurrentURL().utf8_string(); }
  void OnDownloadStart(const std::function<std::string()>& folder_provider) override {
    view_->OnDownloadStart(folder_provider);
  }
  void OnDownloadUpdate(const std::function<void(wxCefDownloadItem&)>& callback) override {
    view_->OnDownloadUpdate(callback);
  }

 private:
  wxCefView* view_;  // a child of the frame, which destroys it
};

}  // namespace

std::unique_ptr<BrowserView> MakeWebEngineView(wxWindow* parent, const std::string& url) {
  return std::make_unique<WebEngineView>(parent, url);
}
