#include "ui/web/cef_view.h"

#include <wx/sizer.h>
#include <wx/webview.h>

#include "ui/web/cef.h"
#include "ui/web/cef_client.h"

wxCefView::wxCefView(wxWindow* parent, const wxString& url, int id)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize, 0, "panel") {
  Bind(wxEVT_SIZE, [](wxSizeEvent& event) { event.Skip(); });
  wxCef* engine = wxCef::Get();
  engine->Init();
  client_ = std::make_unique<wxCefClient>(this);
  if (!engine->IsAvailable()) return;
  wxWebView* browser =
      wxWebView::New(this, wxID_ANY, url, wxDefaultPosition, GetClientSize(), engine->backend());
  if (browser == nullptr) {
    engine->ReportStartFailure();
    return;
  }
  engine->OnBrowserCreated();
  // Unlike a native child of the engine, the toolkit's browser follows the view's size only
  // through a sizer.
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  sizer->Add(browser, 1, wxEXPAND);
  SetSizer(sizer);
  client_->Attach(browser);
  // The focus the frame gives this window goes on to the page. Left here, WebKit never paints
  // again what another window covered (grey rectangles on a desktop without a compositor), and
  // the keys would not reach the page.
  Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
    if (wxWebView* focused = client_->GetBrowser()) focused->SetFocus();
    event.Skip();
  });
}

wxCefView::~wxCefView() {
  client_->DetachView();
  client_->CloseBrowser();
}

void wxCefView::NavigateTo(const wxString& url) {
  if (wxWebView* browser = client_->GetBrowser()) browser->LoadURL(url);
}

void wxCefView::Reload() {
  if (wxWebView* browser = client_->GetBrowser()) browser->Reload();
}

void wxCefView::Back() {
  if (wxWebView* browser = client_->GetBrowser()) browser->GoBack();
}

void wxCefView::Execute(const wxString& script) {
  if (script.empty()) return;
  client_->Execute(script.utf8_string());
}

void wxCefView::OnDownloadStart(const std::function<std::string()>& folderProvider) {
  client_->OnDownloadStart(folderProvider);
}

void wxCefView::OnDownloadUpdate(const std::function<void(wxCefDownloadItem&)>& callback) {
  client_->OnDownloadUpdate(callback);
}

wxString wxCefView::GetCurrentURL() const { return wxString::FromUTF8(client_->current_url()); }

void wxCefView::SetBrowserLauncher(std::function<void(const std::string& url)> launcher) {
  client_->SetBrowserLauncher(std::move(launcher));
}

void wxCefView::SetDownloadStallTimeout(std::chrono::milliseconds timeout) {
  client_->SetDownloadStallTimeout(timeout);
}

wxWebView* wxCefView::GetBrowser() const { return client_->GetBrowser(); }
