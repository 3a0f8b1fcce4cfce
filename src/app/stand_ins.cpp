#include "app/stand_ins.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "core/config.h"
#include "core/theme.h"
#include "ui/frames/app_frames.h"
#include "ui/main_thread.h"

namespace {

constexpr long kFrameStyle = wxDEFAULT_FRAME_STYLE & ~(wxMAXIMIZE_BOX | wxMINIMIZE_BOX);

}  // namespace

StandInFrame::StandInFrame(wxWindow* parent, const wxString& title, const wxSize& size,
                           const wxString& text)
    : wxFrame(parent, wxID_ANY, title, wxDefaultPosition, size, kFrameStyle) {
  SetBackgroundColour(Theme::GetColour(UI_BACKGROUND));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  text_ = new wxStaticText(this, wxID_ANY, text, wxDefaultPosition, wxDefaultSize,
                           wxALIGN_CENTRE_HORIZONTAL);
  text_->SetForegroundColour(Theme::GetColour(UI_TEXT));
  sizer->AddStretchSpacer();
  sizer->Add(text_, 0, wxEXPAND | wxALL, 20);
  sizer->AddStretchSpacer();
  SetSizer(sizer);
  SetSize(size);
  Centre(wxBOTH);
}

WebAppStandInFrame::WebAppStandInFrame()
    : StandInFrame(nullptr, wxString::FromUTF8(config::APP_NAME), wxSize(800, 600),
                   "The web application is shown here.") {
  SetMinSize(wxSize(800, 600));
  Bind(wxEVT_CLOSE_WINDOW, &WebAppStandInFrame::OnClose, this);
}

void WebAppStandInFrame::ShowState(const wxString& text) {
  text_->SetLabel(text);
  Layout();
}

void WebAppStandInFrame::OnClose(wxCloseEvent& event) {
  if (exiting_ || !event.CanVeto()) {
    event.Skip();
    return;
  }
  event.Veto();
  Hide();
}

void WebAppStandInPresenter::WebLogin(const std::string& display_name, const std::string&,
                                      bool show) {
  if (view_ == nullptr) return;
  view_->ShowState(wxString::Format("The web application of %s is shown here.",
                                    wxString::FromUTF8(display_name)));
  if (show) view_->Show();
}

void WebAppStandInPresenter::WebLogout() {
  if (view_ != nullptr) view_->ShowState("The web application is shown here.");
}

void WebAppStandInPresenter::WebReload() {
  dispatch_async_main([this] { ++reloads_; });
}

HelpStandInFrame::HelpStandInFrame(AppFrames* app)
    : StandInFrame(nullptr, "Help", wxSize(900, 600),
                   "How the program backs up your folders is explained here.") {
  auto* open = new wxButton(this, wxID_ANY, "Open Application");
  GetSizer()->Add(open, 0, wxALIGN_CENTRE | wxBOTTOM, 20);
  open->Bind(wxEVT_BUTTON, [this, app](wxCommandEvent&) {
    app->ShowFrame(app->GetWebAppFrame());
    Close(true);
  });
}
