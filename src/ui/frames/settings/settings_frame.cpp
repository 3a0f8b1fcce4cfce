/*
 * Builds the preferences window, fills its controls from the presenter and hands the values back
 * on Save. In between, the controls alone hold the edits: nothing reaches the presenter before
 * OnSave, so closing the window another way drops them. The language list follows the order of
 * config::LANGS, on which the initial selection and Relabel rely, while OnSave finds the code by
 * comparing translated names. A LANG_CHANGE notification posts Relabel to the GUI thread, which
 * renews labels in place.
 */
#include "ui/frames/settings/settings_frame.h"

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dirdlg.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <string>

#include "core/config.h"
#include "core/theme.h"
#include "ui/advanced_button.h"
#include "ui/frames/primary_button.h"
#include "ui/main_thread.h"

namespace {

constexpr long kFrameStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX |
                             wxMAXIMIZE_BOX | wxRESIZE_BORDER | wxFULL_REPAINT_ON_RESIZE;
const wxSize kSize(650, 400);

// Looked up at each call, so the result follows the language in use. Names can be compared only
// with ones made under the same language.
wxString LanguageName(const config::lang_entry& entry) { return wxGetTranslation(entry.first); }

wxString StartupLabel() {
  return wxString::Format(wxGetTranslation("Start %s on system startup"),
                          wxString::FromUTF8(config::APP_NAME));
}

// The chooser used when the constructor is given none. An empty optional means the dialog was
// cancelled, which keeps that case apart from a chosen path.
std::optional<wxString> ChooseWithDialog(const wxString& start) {
  wxDirDialog dialog(nullptr, wxGetTranslation("Select Downloads location:"), start,
                     wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST, wxDefaultPosition, wxDefaultSize,
                     "wxDirCtrl");
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return dialog.GetPath();
}

AdvancedButton* MakeButton(wxWindow* parent, const wxString& label, int height) {
  AdvancedButton* button = MakePrimaryButton(parent, label);
  // The width is the one the button has with its label; only the height is prescribed.
  button->SetMinSize(wxSize(button->GetSize().GetWidth(), height));
  return button;
}

wxStaticText* MakeLabel(wxWindow* parent, const wxString& text) {
  auto* label = new wxStaticText(parent, wxID_ANY, text);
  label->SetForegroundColour(Theme::GetColour(UI_TEXT));
  return label;
}

}  // namespace

// An empty `choose_directory` selects the modal dialog; a caller that passes its own function
// avoids opening one. The controls are created first, then laid out, then filled, and the handlers
// are bound last.
SettingsFrame::SettingsFrame(wxWindow* parent, settings::Presenter& presenter,
                             DirectoryChooser choose_directory)
    : wxFrame(parent, wxID_ANY, wxGetTranslation("Preferences"), wxDefaultPosition, wxDefaultSize,
              kFrameStyle, "frame"),
      presenter_(presenter),
      choose_directory_(choose_directory ? std::move(choose_directory) : ChooseWithDialog) {
  SetBackgroundColour(Theme::GetColour(UI_BACKGROUND));
  SetSize(kSize);
  // The opening size is also the lower limit: the window can grow from 650 by 400 but not shrink
  // below it.
  SetMinSize(kSize);

  // The raw pointers here need no delete: wxWidgets destroys child windows with their parent, and
  // a window owns the sizer set on it.
  auto* content =
      new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
  content->SetBackgroundColour(GetBackgroundColour());
  auto* header = new wxPanel(content, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                             wxTAB_TRAVERSAL | wxNO_BORDER);
  header->SetBackgroundColour(Theme::GetColour(UI_PANEL_BACKGROUND));

  wxFont title_font(30, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
  // Replaces the 30 points given above with a height of 25 pixels; a width of 0 leaves the
  // character width to the platform.
  title_font.SetPixelSize(wxSize(0, 25));
  title_ = MakeLabel(header, wxGetTranslation("Preferences"));
  title_->SetFont(title_font);

  auto* separator = new wxPanel(content, wxID_ANY, wxDefaultPosition, wxSize(1, 1));
  separator->SetBackgroundColour(Theme::GetColour(UI_SEPARATOR));
  // The minimum keeps the line one pixel high in the column, while wxEXPAND stretches it to the
  // full width.
  separator->SetMinSize(wxSize(1, 1));

  language_label_ = MakeLabel(content, wxGetTranslation("Language:"));
  wxArrayString names;
  // The list is not sorted, so entry i of the drop-down is LANGS[i].
  for (const config::lang_entry& entry : config::LANGS) names.Add(LanguageName(entry));
  language_choice_ = new wxComboBox(content, wxID_ANY, wxGetTranslation("English"),
                                    wxDefaultPosition, wxDefaultSize, names, wxCB_READONLY);
  language_choice_->SetForegroundColour(Theme::GetColour(UI_TEXT));

  download_label_ = MakeLabel(content, wxGetTranslation("Select Downloads location:"));
  download_path_ =
      new wxTextCtrl(content, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
  download_path_->SetForegroundColour(Theme::GetColour(UI_TEXT));

  web_prompt_check_ = new wxCheckBox(
      content, wxID_ANY, wxGetTranslation("Ask for app termination on application window close."));
  web_prompt_check_->SetForegroundColour(Theme::GetColour(UI_TEXT));
  startup_check_ = new wxCheckBox(content, wxID_ANY, StartupLabel());
  startup_check_->SetForegroundColour(Theme::GetColour(UI_TEXT));

  browse_ = MakeButton(content, wxGetTranslation("Browse"), 25);
  save_ = MakeButton(content, wxGetTranslation("Save"), 35);

  auto* header_sizer = new wxBoxSizer(wxHORIZONTAL);
  header_sizer->Add(title_, 0, wxLEFT | wxTOP, 10);
  header->SetSizer(header_sizer);

  auto* download_row = new wxBoxSizer(wxHORIZONTAL);
  // Proportion 1 gives the path field the width that Browse leaves over.
  download_row->Add(download_path_, 1, wxEXPAND);
  // As tall as the field beside it, which the platform's font makes taller than 25 px.
  download_row->Add(browse_, 0, wxEXPAND | wxLEFT, 5);

  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(header, 0, wxEXPAND | wxBOTTOM, 5);
  column->Add(separator, 0, wxEXPAND | wxBOTTOM, 10);
  column->AddSpacer(20);
  column->Add(language_label_, 0, wxLEFT, 20);
  column->AddSpacer(5);
  column->Add(language_choice_, 0, wxEXPAND | wxLEFT | wxRIGHT, 50);
  column->AddSpacer(10);
  column->Add(download_label_, 0, wxLEFT, 20);
  column->AddSpacer(5);
  column->Add(download_row, 0, wxEXPAND | wxLEFT | wxRIGHT, 50);
  column->AddSpacer(15);
  column->Add(web_prompt_check_, 0, wxLEFT, 20);
  column->AddSpacer(10);
  column->Add(startup_check_, 0, wxLEFT, 20);
  // Takes up the spare height, which keeps Save at the bottom edge when the window grows.
  column->AddStretchSpacer(1);
  column->Add(save_, 0, wxALL | wxALIGN_RIGHT, 10);
  content->SetSizer(column);

  auto* frame_sizer = new wxBoxSizer(wxHORIZONTAL);
  frame_sizer->Add(content, 1, wxEXPAND);
  SetSizer(frame_sizer);

  download_path_->SetValue(wxString::FromUTF8(presenter_.GetDownloadPath()));
  web_prompt_check_->SetValue(presenter_.IsWebPromptEnabled());
  startup_check_->SetValue(presenter_.IsStartupEnabled());
  const std::string active = presenter_.GetActiveLanguage();
  // Turns the code into a list position: if LANGS[1] holds the active code, entry 1 is selected. A
  // code that matches no entry leaves the choice as constructed.
  for (size_t i = 0; i < config::LANGS.size(); ++i) {
    if (active == config::LANGS[i].second) language_choice_->SetSelection(static_cast<int>(i));
  }

  // A switch of language may come from this window's own Save, which closes it: the posted
  // relabelling finds out whether the window is still there.
  notifications_.add_observer("LANG_CHANGE", [this](int) {
    wxWeakRef<SettingsFrame> self(this);
    dispatch_async_main([self] {
      if (self) self->Relabel();
    });
  });
  browse_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBrowse(); });
  save_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSave(); });
}

void SettingsFrame::OnBrowse() {
  // Starts from the path shown, which may be an earlier pick not yet saved. Cancelling leaves it
  // as it is, and wxTE_READONLY blocks typing but not SetValue.
  const std::optional<wxString> chosen = choose_directory_(download_path_->GetValue());
  if (chosen) download_path_->SetValue(*chosen);
}

void SettingsFrame::OnSave() {
  const wxString selected = language_choice_->GetValue();
  // Stands when no name matches the selection.
  std::string code = config::DEFAULT_LANG;
  for (const config::lang_entry& entry : config::LANGS) {
    // Must be settled before SaveSettings, which may switch the language and with it what
    // LanguageName returns.
    if (LanguageName(entry) == selected) code = entry.second;
  }
  // The two flags are adjacent bools, startup first and web prompt second; swapping them would
  // still compile. The path goes out as UTF-8, the encoding in which the constructor read it.
  presenter_.SaveSettings(code, download_path_->GetValue().utf8_string(),
                          startup_check_->GetValue(), web_prompt_check_->GetValue());
  // Without force, so a close handler may still veto it.
  Close(false);
}

// Touches labels only: a path or tick not yet saved survives a switch of language.
void SettingsFrame::Relabel() {
  SetTitle(wxGetTranslation("Preferences"));
  title_->SetLabel(wxGetTranslation("Preferences"));
  language_label_->SetLabel(wxGetTranslation("Language:"));
  download_label_->SetLabel(wxGetTranslation("Select Downloads location:"));
  save_->SetText(wxGetTranslation("Save"));
  browse_->SetText(wxGetTranslation("Browse"));
  web_prompt_check_->SetLabel(
      wxGetTranslation("Ask for app termination on application window close."));
  for (size_t i = 0; i < config::LANGS.size(); ++i) {
    // Renamed by position, so entry i still stands for LANGS[i]. With names left in the old
    // language, the comparison in OnSave could find no match and fall back to DEFAULT_LANG.
    language_choice_->SetString(static_cast<unsigned>(i), LanguageName(config::LANGS[i]));
  }
  // The new texts may differ in width, so the button and then the window are laid out again.
  save_->Layout();
  Layout();
}
