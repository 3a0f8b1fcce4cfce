#ifndef UI_FRAMES_SETTINGS_SETTINGS_FRAME_H_
#define UI_FRAMES_SETTINGS_SETTINGS_FRAME_H_

#include <wx/frame.h>
#include <wx/string.h>

#include <functional>
#include <optional>

#include "notification_manager.h"
#include "ui/frames/settings/presenter.h"

class AdvancedButton;
class wxCheckBox;
class wxComboBox;
class wxStaticText;
class wxTextCtrl;

// The preferences window: the interface language, the download folder, launch at login and
// the web prompt. Nothing is stored before Save, which stores all four and closes the window.
class SettingsFrame : public wxFrame, public settings::View {
 public:
  // Asks the user for a folder, starting at `start`; nothing when the user cancels.
  using DirectoryChooser = std::function<std::optional<wxString>(const wxString& start)>;

  // Filled with the presenter's current values. Without a chooser, Browse opens the toolkit's
  // folder dialog.
  SettingsFrame(wxWindow* parent, settings::Presenter& presenter,
                DirectoryChooser choose_directory = {});

 private:
  void OnBrowse();
  void OnSave();
  // Sets every translated text again, after a language switch.
  void Relabel();

  wxStaticText* title_;
  wxStaticText* language_label_;
  wxComboBox* language_choice_;
  wxCheckBox* startup_check_;
  wxStaticText* download_label_;
  AdvancedButton* save_;
  AdvancedButton* browse_;
  wxTextCtrl* download_path_;
  wxCheckBox* web_prompt_check_;
  settings::Presenter& presenter_;
  qor::notification_manager notifications_;
  DirectoryChooser choose_directory_;
};

#endif  // UI_FRAMES_SETTINGS_SETTINGS_FRAME_H_
