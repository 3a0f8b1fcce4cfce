/*
 * Lays out a plain titled window around one centred text, and keeps a list of web downloads that
 * is updated by id.
 */
#include "app/stand_ins.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "core/theme.h"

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
  // wxEXPAND gives the text the full width, so its centred alignment can take effect; the equal
  // spacers centre it vertically.
  sizer->Add(text_, 0, wxEXPAND | wxALL, 20);
  sizer->AddStretchSpacer();
  SetSizer(sizer);
  SetSize(size);
  Centre(wxBOTH);
}

// A report for a known id replaces that entry in place, so the list stays in the order of first
// reports.
void TransferQueueStandInPresenter::OnWebDownload(const wxCefDownloadItem& item) {
  for (wxCefDownloadItem& known : web_downloads_) {
    if (known.id == item.id) {
      known = item;
      return;
    }
  }
  web_downloads_.push_back(item);
}
