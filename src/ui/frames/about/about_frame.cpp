/*
 * Builds the about window in the constructor; afterwards only its texts change. A LANG_CHANGE
 * notification leads to SetLabels, which makes the version line with the same function as the
 * constructor. A click on the link goes to OnLicenses, which derives the page's address from the
 * running program's path and hands it to the launcher, or to the default browser when none was
 * given.
 */
#include "ui/frames/about/about_frame.h"

#include <wx/font.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include <algorithm>
#include <string>
#include <utility>

#include "core/asset_manager.h"
#include "core/config.h"
#include "core/theme.h"
#include "string_utils.h"
#include "ui/advanced_button.h"
#include "ui/image_panel.h"

namespace {

constexpr long kAboutStyle =
    wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX | wxFULL_REPAINT_ON_RESIZE;
constexpr const char* kLicensesPage = "/Resources/third-party-licenses.html";

// Gives an empty string when there is no slash, and also when the only slash comes first, as in
// "/app".
std::string BeforeLastSlash(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Every byte but the unreserved characters and "/" as %XX, so spaces and UTF-8 make a valid
// address.
std::string PercentEncodePath(const std::string& path) {
  // Encoded piece by piece so the slashes survive: "/a b/c" splits into "", "a b" and "c" and
  // becomes "/a%20b/c".
  std::string out;
  size_t start = 0;
  for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', start)) {
    out += qor::url_encode(path.substr(start, slash - start)) + '/';
    start = slash + 1;
  }
  return out + qor::url_encode(path.substr(start));
}

}  // namespace

AboutFrame::AboutFrame(Launcher launcher)
    : wxFrame(nullptr, wxID_ANY, _("About"), wxDefaultPosition, wxDefaultSize, kAboutStyle,
              "frame"),
      launcher_(std::move(launcher)) {
  SetSize(wxSize(500, 300));
  SetBackgroundColour(Theme::GetColour(UI_BACKGROUND));

  auto* logo = new ImagePanel(this, AssetManager::GetAsset(ASSET_LOGO));

  wxFont font(13, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
  font.SetPixelSize(wxSize(0, 20));
  name_ = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(config::APP_NAME), wxDefaultPosition,
                           wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
  name_->SetFont(font);
  name_->SetForegroundColour(Theme::GetColour(UI_TEXT));

  // The name keeps its 20 pixel font, since SetFont gave it a font object of its own.
  font.SetPixelSize(wxSize(0, 12));
  version_ = new wxStaticText(this, wxID_ANY, VersionLine(), wxDefaultPosition, wxDefaultSize,
                              wxALIGN_CENTRE_HORIZONTAL);
  version_->SetFont(font);
  version_->SetForegroundColour(Theme::GetColour(UI_TEXT));

  // Never translated.
  licenses_ = new AdvancedButton(this, wxID_ANY, "third party licenses");
  // The fill matches the frame, and without a SetHoverColor call it does not fade under the
  // pointer.
  licenses_->SetBackgroundColour(GetBackgroundColour());
  // Drawn as a link: the link colour, underlined, under a hand.
  licenses_->SetTextColour(Theme::GetColour(UI_PRIMARY));
  licenses_->SetUnderlined(true);
  licenses_->SetCursor(wxCursor(wxCURSOR_HAND));
  // 200 x 15, taller where the label's font is: its descenders would be cut off.
  const wxSize label = licenses_->GetLabelExtent();
  // A label 190 wide gives 205, one 150 wide stays at 200.
  licenses_->SetMinSize(wxSize(std::max(200, label.GetWidth() + AdvancedButton::kLabelMargin),
                               std::max(15, label.GetHeight())));

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  // The only row with a proportion, so the logo takes the height the others leave.
  sizer->Add(logo, 1, wxEXPAND | wxTOP, 40);
  sizer->Add(name_, 0, wxALIGN_CENTRE | wxTOP, 10);
  sizer->Add(version_, 0, wxALIGN_CENTRE | wxTOP | wxBOTTOM, 5);
  sizer->Add(licenses_, 0, wxALIGN_CENTRE | wxBOTTOM, 40);

  notifications_.add_observer("LANG_CHANGE", [this](int) { SetLabels(); });
  licenses_->Bind(wxEVT_BUTTON, &AboutFrame::OnLicenses, this);
  Centre(wxBOTH);
  SetSizer(sizer);
}

wxString AboutFrame::VersionLine() {
  return wxString::Format("%s %s (%s)", _("Version"), config::APP_VERSION,
                          std::string(config::GIT_SHA1).substr(0, 8));
}

std::string AboutFrame::LicensesUrl(const std::string& exe_path) {
  const std::string contents = BeforeLastSlash(BeforeLastSlash(exe_path));
  // Already a valid URI: the toolkit's parse-and-rebuild would drop the empty host and give
  // "file:/path".
  return "file://" + PercentEncodePath(contents + kLicensesPage);
}

void AboutFrame::SetLabels() {
  SetTitle(_("About"));
  name_->SetLabel(wxString::FromUTF8(config::APP_NAME));
  version_->SetLabel(VersionLine());
  // The new texts may differ in width, so the rows are placed again.
  Layout();
}

void AboutFrame::OnLicenses(wxCommandEvent&) {
  const std::string url = LicensesUrl(wxStandardPaths::Get().GetExecutablePath().utf8_string());
  // A missing page or browser is not reported: the click just shows nothing.
  if (launcher_) {
    launcher_(url);
  } else {
    wxLaunchDefaultBrowser(wxString::FromUTF8(url));
  }
}
