/*
 * Lays out captioned widgets in a two-column grid on a panel that fills a frame left hidden.
 * Widgets are created with parent() as their parent, then placed by add(); done() comes last,
 * once, as it hands the grid to the panel's sizer.
 */
#include "gallery.h"

#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "core/theme.h"

namespace gallery {

sheet::sheet(const wxString& title)
    : frame_(new wxFrame(nullptr, wxID_ANY, title)),
      panel_(new wxPanel(frame_)),
      rows_(new wxFlexGridSizer(2, wxSize(20, 14))) {
  frame_->SetBackgroundColour(Theme::GetColour(UI_BACKGROUND));
  panel_->SetBackgroundColour(Theme::GetColour(UI_BACKGROUND));
  // Column 1 holds the widgets and takes the spare width; captions keep their own.
  rows_->AddGrowableCol(1);
}

wxWindow* sheet::parent() { return panel_; }

void sheet::add(const wxString& caption, wxWindow* widget) {
  add(caption, std::vector<wxWindow*>{widget});
}

void sheet::add(const wxString& caption, const std::vector<wxWindow*>& widgets) {
  auto* label = new wxStaticText(panel_, wxID_ANY, caption);
  label->SetForegroundColour(Theme::GetColour(UI_TEXT));
  rows_->Add(label, 0, wxALIGN_CENTER_VERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  for (wxWindow* widget : widgets) row->Add(widget, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 12);
  rows_->Add(row, 1, wxEXPAND);
}

wxFrame* sheet::done() {
  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(rows_, 1, wxEXPAND | wxALL, 20);
  panel_->SetSizer(outer);
  auto* whole = new wxBoxSizer(wxVERTICAL);
  whole->Add(panel_, 1, wxEXPAND);
  // Fits the frame to the rows and makes that its minimum size.
  frame_->SetSizerAndFit(whole);
  return frame_;
}

}  // namespace gallery
