/*
 * Steps through a fixed table of pages, with `index_` as the only record of the current one.
 * SetLabels draws everything that differs between pages from the table entry at that index, so the
 * constructor, the "Next" button and a language change all go through it. The table holds source
 * texts that are translated at each drawing, which lets a language change redo the current page in
 * place. Stepping past the end closes the window.
 */
#include "ui/frames/help/help_frame.h"

#include <wx/font.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "core/config.h"
#include "core/theme.h"
#include "log.h"
#include "ui/advanced_button.h"
#include "ui/frames/app_frames.h"
#include "ui/frames/login/login_view.h"
#include "ui/image_panel.h"
#include "ui/progress_bar.h"

namespace {

// Leaves a margin on both sides of the text at the window's minimum width of 900. The text does
// not wrap wider when the window grows.
constexpr int kWrapWidth = 780;

wxFont MakeFont(int points, int pixel_height) {
  wxFont font(points, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
  // Set last, so the pixel height decides the size and replaces the point size above. A width of 0
  // leaves the matching width to the toolkit.
  font.SetPixelSize(wxSize(0, pixel_height));
  return font;
}

// A one-pixel panel; the sizer stretches it across the window, and its proportion of 0 keeps it
// one pixel high.
wxPanel* MakeSeparator(wxWindow* parent) {
  auto* line = new wxPanel(parent);
  line->SetBackgroundColour(Theme::GetColour(UI_SEPARATOR));
  line->SetMinSize(wxSize(1, 1));
  line->SetSize(wxSize(1, 1));
  return line;
}

AdvancedButton* MakeButton(wxWindow* parent, const wxString& label, wxFont& font) {
  auto* button = new AdvancedButton(parent, wxID_ANY, label);
  button->SetBackgroundColour(Theme::GetColour(UI_PRIMARY));
  button->SetTextColour(Theme::GetColour(UI_PRIMARY_TEXT));
  button->SetHoverColor(Theme::GetColour(UI_PRIMARY_HOVER));
  button->SetMinSize(wxSize(150, 35));
  button->SetTextFont(font);
  return button;
}

wxString AppName() { return wxString::FromUTF8(config::APP_NAME); }

}  // namespace

// wxTRANSLATE only marks a text for the catalogue and leaves it untranslated, so the lookup can
// wait for SetLabels. SetLabels passes one name to a headline and two to a body, so a text must
// not hold more "%s" than that. A page without body text carries a blank.
std::vector<HelpFrame::Page> HelpFrame::MakePages() {
  return {
      {wxTRANSLATE("%s backups the folders you have selected in the background"),
       wxTRANSLATE("The %s menu can be opened by clicking the %s icon."), ASSET_HELP_1,
       wxTRANSLATE("Skip"), wxTRANSLATE("Next")},
      {wxTRANSLATE("Select the folders you want to backup."), " ", ASSET_HELP_2,
       wxTRANSLATE("Skip"), wxTRANSLATE("Next")},
      {wxTRANSLATE("View your files on all your devices."), " ", ASSET_HELP_3, wxTRANSLATE("Close"),
       wxTRANSLATE("Open Application")},
  };
}

HelpFrame::HelpFrame(login::Presenter& presenter, AppFrames* app)
    : wxFrame(nullptr, wxID_ANY, AppName(), wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE,
              "frame"),
      pages_(MakePages()),
      presenter_(presenter),
      app_(app) {
  SetBackgroundColour(Theme::GetColour(UI_BACKGROUND));
  SetMinSize(wxSize(900, 600));
  SetSize(wxSize(900, 600));

  wxFont headline_font = MakeFont(16, 16);
  wxFont body_font = MakeFont(13, 14);
  wxFont button_font = MakeFont(20, 15);

  // Without auto-resizing, a new label leaves the control at the width the sizer gave it, so the
  // text stays centred in the window.
  const long text_style = wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE;
  headline_ =
      new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, text_style);
  headline_->SetFont(headline_font);
  headline_->Wrap(kWrapWidth);
  body_ =
      new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, text_style);
  body_->SetFont(body_font);
  body_->Wrap(kWrapWidth);

  progress_ = new ui::ProgressBar(this, wxID_ANY, Theme::GetColour(UI_PROGRESS_TRACK),
                                  Theme::GetColour(UI_PRIMARY), ui::ProgressBar::kBar);
  progress_->SetMinSize(wxSize(10, 7));
  progress_->SetMin(0);
  // The bar counts pages from 1 while `index_` counts from 0: with three pages it shows 1, 2 and
  // 3, and is full on the last.
  progress_->SetMax(static_cast<int>(pages_.size()));
  progress_->SetValue(1);

  wxPanel* top_line = MakeSeparator(this);
  wxPanel* bottom_line = MakeSeparator(this);

  auto* image_holder = new wxPanel(this);
  image_holder->SetBackgroundColour(wxColour(255, 255, 255, 255));
  // The panel needs a picture to start with. SetLabels, called below, replaces it with the one for
  // the active language.
  image_ = new ImagePanel(image_holder,
                          AssetManager::GetAsset(std::get<2>(pages_[0]), wxLANGUAGE_ENGLISH));
  auto* image_sizer = new wxBoxSizer(wxHORIZONTAL);
  image_sizer->Add(image_, 1, wxEXPAND);
  image_holder->SetSizer(image_sizer);

  auto* button_panel = new wxPanel(this);
  skip_ = MakeButton(button_panel, wxGetTranslation(std::get<3>(pages_[0])), button_font);
  next_ = MakeButton(button_panel, wxGetTranslation(std::get<4>(pages_[0])), button_font);
  buttons_sizer_ = new wxBoxSizer(wxHORIZONTAL);
  buttons_sizer_->Add(skip_, 0, wxBOTTOM, 10);
  buttons_sizer_->Add(next_, 0, wxBOTTOM | wxLEFT, 10);
  button_panel->SetSizer(buttons_sizer_);

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(headline_, 0, wxEXPAND | wxALL, 10);
  sizer->Add(top_line, 0, wxEXPAND);
  // The picture is the only item with a proportion, so it takes all the spare height.
  sizer->Add(image_holder, 1, wxEXPAND);
  sizer->Add(bottom_line, 0, wxEXPAND);
  sizer->AddSpacer(10);
  sizer->Add(body_, 0, wxEXPAND | wxALL, 10);
  sizer->AddSpacer(10);
  sizer->Add(progress_, 0, wxEXPAND);
  sizer->Add(button_panel, 0, wxALIGN_RIGHT | wxALL, 10);
  SetSizer(sizer);

  SetLabels();
  Layout();
  Centre(wxBOTH);

  notifications_.add_observer("LANG_CHANGE", [this](int) { SetLabels(); });
  next_->Bind(wxEVT_BUTTON, &HelpFrame::OnNext, this);
  skip_->Bind(wxEVT_BUTTON, &HelpFrame::OnSkip, this);
}

void HelpFrame::SetLabels() {
  QOR_LOG_DEBUG("Help Frame, updating labels");
  // Past the last page the window is closing; there is nothing left to show.
  if (index_ < 0 || index_ >= static_cast<int>(pages_.size())) return;
  const auto& [headline, body, image, left, right] = pages_[index_];
  headline_->SetLabel(wxString::Format(wxGetTranslation(headline), AppName()));
  // Wrap puts line breaks into the present label, and SetLabel has just replaced the broken text,
  // so the wrapping is needed again after each change.
  headline_->Wrap(kWrapWidth);
  body_->SetLabel(wxString::Format(wxGetTranslation(body), AppName(), AppName()));
  body_->Wrap(kWrapWidth);
  image_->ChangeImage(AssetManager::GetAsset(image, presenter_.GetActiveLanguageCode()));
  skip_->SetText(wxGetTranslation(left));
  next_->SetText(wxGetTranslation(right));
  progress_->SetValue(index_ + 1);
  Layout();
}

// With three pages, clicks take `index_` from 0 to 1 and 2, each drawn by SetLabels; the next
// click makes it 3, which opens the application and closes this window. The index stays at 3,
// which is what the range check in SetLabels catches.
void HelpFrame::OnNext(wxCommandEvent&) {
  ++index_;
  if (index_ < static_cast<int>(pages_.size())) {
    SetLabels();
    return;
  }
  // Without an application object the last button just closes the window.
  if (app_ != nullptr) app_->ShowFrame(app_->GetWebAppFrame());
  Close(true);
}

// Forced, so a close handler cannot veto it; the web-application window is not opened on this way
// out.
void HelpFrame::OnSkip(wxCommandEvent&) { Close(true); }
