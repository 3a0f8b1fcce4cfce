/*
 * Shows one file as a row: icon, name and status on a line, with a progress bar below that is
 * hidden until needed. SetNewFile starts a row, the SetProgress methods move the bar and show it
 * if hidden, and SetCompletedFile hides it and marks the outcome with an icon. Each of them ends
 * with Layout, because new text widths and a shown or hidden bar change the space the sizers hand
 * out.
 */
#include "ui/progress_panel.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "core/asset_manager.h"
#include "core/theme.h"
#include "ui/image_panel.h"
#include "ui/progress_bar.h"
#include "ui/utils.h"

namespace {

constexpr long kPanelStyle = wxTAB_TRAVERSAL | wxNO_BORDER;

wxStaticText* row_text(wxWindow* parent) {
  auto* text = new wxStaticText(parent, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                                wxST_ELLIPSIZE_MIDDLE);
  text->SetForegroundColour(Theme::GetColour(UI_TEXT));
  return text;
}

}  // namespace

ProgressPanel::ProgressPanel(wxWindow* parent, bool topSeparator)
    : wxPanel(parent, -1, wxDefaultPosition, wxDefaultSize, kPanelStyle, "panel") {
  SetBackgroundColour(parent->GetBackgroundColour());
  ui::Utils::SetDoubleBuffered(this);

  name_ = row_text(this);
  // The name gives way to the status: it may shrink below its text and is then ellipsized.
  name_->SetMinSize(wxSize(1, -1));
  status_ = row_text(this);
  icon_ = new ImagePanel(this, AssetManager::GetAsset(ASSET_FILE));
  icon_->SetMinSize(wxSize(16, 16));
  bar_ = new ui::ProgressBar(this, -1, Theme::GetColour(UI_PROGRESS_TRACK),
                             Theme::GetColour(UI_PRIMARY), ui::ProgressBar::kBar);
  bar_->SetMinSize(wxSize(10, 10));
  // Half the bar's minimum height of 10, which makes its ends round.
  bar_->SetRadious(5);
  bar_->SetMin(0);
  // The limits come before SetValue, which clamps to them.
  bar_->SetMax(kProgressRange);
  bar_->SetValue(0);
  bar_->Hide();

  auto* line = new wxBoxSizer(wxHORIZONTAL);
  line->Add(icon_, 0, wxALL | wxALIGN_CENTER_VERTICAL, 3);
  // The only item with a proportion, so the name takes the width that the icon and the status
  // leave.
  line->Add(name_, 1, wxLEFT | wxRIGHT | wxALIGN_CENTER_VERTICAL, 3);
  line->Add(status_, 0, wxLEFT | wxRIGHT | wxALIGN_CENTER_VERTICAL, 3);
  auto* row = new wxBoxSizer(wxVERTICAL);
  if (topSeparator) {
    auto* separator = new wxPanel(this, -1, wxDefaultPosition, wxDefaultSize, kPanelStyle, "panel");
    // One pixel high; wxEXPAND stretches it over the row's width less 20 on each side.
    separator->SetMinSize(wxSize(1, 1));
    separator->SetBackgroundColour(Theme::GetColour(UI_SEPARATOR));
    row->Add(separator, 0, wxEXPAND | wxLEFT | wxRIGHT, 20);
    row->AddSpacer(3);
  }
  row->Add(line, 0, wxEXPAND, 0);
  row->Add(bar_, 0, wxEXPAND | wxALL, 3);
  SetSizer(row);
}

ProgressPanel::~ProgressPanel() = default;

void ProgressPanel::SetNewFile(const wxString& name, const wxString& status, bool showProgress) {
  // SetLabelText shows an ampersand in a file name as it is, where SetLabel would take it for a
  // mnemonic mark.
  name_->SetLabelText(name);
  status_->SetLabelText(status);
  // Without showProgress the bar keeps its present value and visibility.
  if (showProgress) {
    bar_->Show();
    bar_->SetValue(0);
  }
  Layout();
}

void ProgressPanel::SetCompletedFile(const wxString& name, const wxString& status,
                                     const wxString& error) {
  status_->SetLabelText(status);
  if (!error.empty()) {
    icon_->ChangeImage(AssetManager::GetAsset(ASSET_CLOSE));
    // The reason follows the name in brackets, as in "a.txt (disk full)".
    name_->SetLabelText(wxString::Format("%s (%s)", name, error));
  } else {
    icon_->ChangeImage(AssetManager::GetAsset(ASSET_CHECK));
    name_->SetLabelText(name);
  }
  bar_->Hide();
  Layout();
}

void ProgressPanel::SetProgress(int value, const wxString& status) {
  bar_->SetValue(value);
  status_->SetLabelText(status);
  ShowBar();
  Layout();
}

void ProgressPanel::SetProgress(const wxString& name, const wxString& status, int value) {
  name_->SetLabelText(name);
  status_->SetLabelText(status);
  ShowBar();
  // Puts the file icon back, so a row that already showed a check or a cross can report progress
  // again; the overload without a name leaves the icon alone.
  icon_->ChangeImage(AssetManager::GetAsset(ASSET_FILE));
  bar_->SetValue(value);
  Layout();
}

void ProgressPanel::ShowBar() {
  if (!bar_->IsShown()) bar_->Show();
}
