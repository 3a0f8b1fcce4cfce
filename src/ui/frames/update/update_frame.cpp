/*
 * Builds the update dialog and switches it from the offer with its buttons to the running download
 * with a bar and a byte label. Clicks go to the presenter, which reports progress, errors and
 * completion back through the view methods. Cancel, the close box and an error finish in End,
 * while a completed update calls the terminator.
 */
#include "ui/frames/update/update_frame.h"

#include <stdlib.h>
#include <wx/frame.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "core/asset_manager.h"
#include "core/theme.h"
#include "log.h"
#include "string_utils.h"
#include "ui/advanced_button.h"
#include "ui/dialog_frame.h"
#include "ui/frames/primary_button.h"
#include "ui/image_panel.h"
#include "ui/progress_bar.h"

namespace {

constexpr long kStyle = wxCAPTION | wxCLOSE_BOX | wxFULL_REPAINT_ON_RESIZE;

wxString ByteSize(uint64_t bytes) { return wxString::FromUTF8(qor::to_byte_size_str(bytes)); }

wxFont TextFont(int pixel_height) {
  wxFont font(13, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
  // Replaces the point size given above; a width of 0 leaves the character width to the platform.
  font.SetPixelSize(wxSize(0, pixel_height));
  return font;
}

AdvancedButton* MakeButton(wxWindow* parent, const wxString& label) {
  AdvancedButton* button = MakePrimaryButton(parent, label);
  button->SetMinSize(wxSize(button->GetSize().GetWidth(), 35));
  wxFont font(20, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
  font.SetPixelSize(wxSize(0, 15));
  button->SetTextFont(font);
  return button;
}

}  // namespace

UpdateFrame::UpdateFrame(update::Presenter& presenter, wxFrame* parent_frame, Terminator terminate)
    : wxDialog(nullptr, wxID_ANY, wxGetTranslation("Update"), wxDefaultPosition, wxDefaultSize,
               kStyle, "dialog"),
      presenter_(presenter),
      parent_frame_(parent_frame),
      terminate_(terminate ? std::move(terminate) : [] { ::_Exit(0); }) {
  presenter_.SetView(this);
  // Records that the presenter holds this dialog, so that End and the destructor detach it once
  // between them.
  attached_ = true;
  SetSize(600, 150);
  SetBackgroundColour(Theme::GetColour(UI_BACKGROUND));
  Centre(wxBOTH);

  message_ = new wxStaticText(
      this, wxID_ANY,
      wxGetTranslation("Click \"Update\" to install the latest version of the application."));
  message_->SetFont(TextFont(13));
  message_->SetForegroundColour(Theme::GetColour(UI_TEXT));
  progress_label_ = new wxStaticText(this, wxID_ANY, "");
  progress_label_->SetForegroundColour(Theme::GetColour(UI_TEXT));
  progress_label_->SetFont(TextFont(11));
  progress_label_->Hide();

  auto* image = new ImagePanel(this, AssetManager::GetAsset(ASSET_LOGO));

  update_ = MakeButton(this, wxGetTranslation("Update"));
  cancel_ = MakeButton(this, wxGetTranslation("Cancel"));
  if (presenter_.IsForcedUpdate()) cancel_->Hide();

  progress_bar_ = new ui::ProgressBar(this, wxID_ANY, Theme::GetColour(UI_PROGRESS_TRACK),
                                      Theme::GetColour(UI_PRIMARY), ui::ProgressBar::kBar);
  progress_bar_->SetMinSize(wxSize(10, 10));
  progress_bar_->SetRadious(5);
  progress_bar_->SetMax(100);
  progress_bar_->SetValue(0);
  progress_bar_->Hide();

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(cancel_, 0, wxRIGHT, 10);
  buttons->Add(update_, 0, wxRIGHT, 10);

  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(message_, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
  column->AddSpacer(20);
  column->Add(progress_bar_, 0, wxEXPAND | wxALL, 5);
  column->Add(progress_label_, 0, wxALIGN_RIGHT | wxRIGHT | wxBOTTOM, 15);
  column->Add(buttons, 0, wxALIGN_RIGHT | wxTOP | wxBOTTOM, 10);

  auto* main = new wxBoxSizer(wxHORIZONTAL);
  main->Add(image, 1, wxEXPAND, 0);
  main->Add(column, 2, wxALIGN_CENTER_VERTICAL, 0);
  SetSizer(main);

  Bind(wxEVT_CLOSE_WINDOW, &UpdateFrame::OnClose, this);
  cancel_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancelClicked(); });
  update_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnUpdateClicked(); });
}

UpdateFrame::~UpdateFrame() {
  // Destroyed without having ended (the application exits): the presenter must not keep it.
  if (attached_) presenter_.SetView(nullptr);
}

void UpdateFrame::OnDownloadUpdate(uint64_t done, uint64_t total) {
  if (total > 0) {
    progress_bar_->Pulse(false);
    // 50 of 200 bytes puts the bar at 25; the test above also keeps a zero total out of this
    // division.
    progress_bar_->SetValue(static_cast<int>(done * 100 / total));
    progress_label_->SetLabel(wxString::Format("%s / %s", ByteSize(done), ByteSize(total)));
  } else {
    progress_bar_->Pulse(true);
    progress_bar_->SetValue(0);
    progress_label_->SetLabel(ByteSize(done));
  }
  // The label changes width with its text, so a new layout is needed to keep it aligned to the
  // right.
  Layout();
}

void UpdateFrame::OnDownloadComplete() {
  progress_bar_->SetValue(100);
  progress_label_->SetLabel("");
  Layout();
}

void UpdateFrame::OnShowError(const wxString& message) {
  DialogFrame box(message, wxGetTranslation("Error!"), DIALOG_OK | DIALOG_OK_DEFAULT);
  // Blocks until the user dismisses the box, and only then ends the dialog. The parent frame is
  // left as it is on this path.
  box.ShowModal();
  End();
}

// The default terminator leaves through _Exit, which runs no destructors and no atexit handlers.
void UpdateFrame::OnUpdateComplete() { terminate_(); }

void UpdateFrame::OnUpdateClicked() {
  presenter_.StartUpdate();
  progress_label_->Show();
  progress_bar_->Show();
  // With both buttons hidden, a second start cannot be clicked, and stopping the download is left
  // to the close box.
  update_->Hide();
  cancel_->Hide();
  Layout();
}

void UpdateFrame::OnCancelClicked() {
  if (presenter_.IsForcedUpdate()) return;
  // No CancelUpdate is needed: this button disappears once the download has been started from the
  // dialog.
  ShowParentFrame();
  End();
}

void UpdateFrame::OnClose(wxCloseEvent&) {
  QOR_LOG_INFO("Close update window");
  presenter_.CancelUpdate();
  ShowParentFrame();
  End();
}

void UpdateFrame::End() {
  // Detaching comes first, so progress steps still queued for the GUI thread find no view. A
  // repeated call finds attached_ false and does not detach again.
  if (attached_) presenter_.SetView(nullptr);
  attached_ = false;
  // EndModal is valid only while ShowModal is running.
  if (IsModal()) EndModal(0);
}

void UpdateFrame::ShowParentFrame() {
  if (parent_frame_ != nullptr) parent_frame_->Show(true);
}
