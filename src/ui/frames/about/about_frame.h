#ifndef UI_FRAMES_ABOUT_ABOUT_FRAME_H_
#define UI_FRAMES_ABOUT_ABOUT_FRAME_H_

#include <wx/frame.h>

#include <functional>
#include <string>

#include "notification_manager.h"

class AdvancedButton;
class wxCommandEvent;
class wxStaticText;

// The product's logo, name and version with the build's short commit id, and a link-like button
// that opens the licences of the libraries the program uses: the page
// "Resources/third-party-licenses.html" beside the folder of the executable's folder (the
// install puts the program in <prefix>/lib/tavrenholt/bin and the page in
// <prefix>/lib/tavrenholt/Resources). Closing destroys the window. GUI thread only.
class AboutFrame : public wxFrame {
 public:
  // Opens an address in the user's browser.
  using Launcher = std::function<void(const std::string& url)>;

  // Empty `launcher`: the system's default browser.
  explicit AboutFrame(Launcher launcher = {});

  // "Version 2.6.1 (abcdef12)" in the current language: the commit id cut to 8 characters.
  static wxString VersionLine();
  // The file address of the licences page for a program at `exe_path` (UTF-8): the path cut
  // at its last "/" twice, then "/Resources/third-party-licenses.html", percent-encoded.
  static std::string LicensesUrl(const std::string& exe_path);

  AdvancedButton* licenses_button() const { return licenses_; }
  wxStaticText* version_text() const { return version_; }

 private:
  void SetLabels();
  void OnLicenses(wxCommandEvent& event);

  wxStaticText* name_ = nullptr;
  wxStaticText* version_ = nullptr;
  AdvancedButton* licenses_ = nullptr;
  Launcher launcher_;
  qor::notification_manager notifications_;
};

#endif  // UI_FRAMES_ABOUT_ABOUT_FRAME_H_
