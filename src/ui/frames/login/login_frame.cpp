/*
 * Collects a user name and password, passes them to the presenter and waits for its answer. The
 * form and a pulsing animation share the window: OnLoginAction swaps the form for the animation
 * before it calls the presenter, and the answer comes back through OnLoginFailed, which restores
 * an empty form, or OnLoginSuccess, which closes the window. A row of buttons offers the languages
 * other than the active one, and the "LANG_CHANGE" notification makes the window fetch its texts
 * again.
 */
#include "ui/frames/login/login_frame.h"

#include <wx/bitmap.h>
#include <wx/hyperlink.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <utility>

#include "core/asset_manager.h"
#include "core/config.h"
#include "core/theme.h"
#include "log.h"
#include "service/locale_service_impl.h"
#include "ui/advanced_button.h"
#include "ui/dialog_frame.h"
#include "ui/image_panel.h"
#include "ui/pulse_animation.h"

namespace {

constexpr long kStyle =
    wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER | wxFULL_REPAINT_ON_RESIZE;
const wxSize kSize(520, 530);
const wxSize kMinSize(430, 440);
const wxSize kFieldSize(390, 40);

wxFont MakeFont(int points, int pixel_height) {
  wxFont font(points, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
  // The pixel height, set last, decides the size; the point size above gives way to it.
  font.SetPixelSize(wxSize(0, pixel_height));
  return font;
}

// Wrapped because wxLaunchDefaultBrowser has a second, defaulted parameter, which a plain pointer
// to it would not fill in. False means that no browser could be started.
bool OpenInBrowser(const wxString& url) { return wxLaunchDefaultBrowser(url); }

}  // namespace

LoginFrame::LoginFrame(login::Presenter& presenter, UrlOpener open_url)
    : wxFrame(nullptr, wxID_ANY, _("Login"), wxDefaultPosition, wxDefaultSize, kStyle, "frame"),
      presenter_(presenter),
      open_url_(open_url ? std::move(open_url) : UrlOpener(OpenInBrowser)) {
  SetSize(kSize);
  SetMinSize(kMinSize);
  // The starting size is also the largest, so the window can shrink to 430 by 440 but not grow.
  // The animation relies on this limit to cover the window.
  SetMaxSize(kSize);
  SetBackgroundColour(Theme::GetColour(UI_BACKGROUND));
  Centre(wxBOTH);

  form_ =
      new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER);
  form_->SetBackgroundColour(Theme::GetColour(UI_BACKGROUND));

  logo_ = new ImagePanel(form_, AssetManager::GetAsset(ASSET_LOGO));
  logo_->SetMinSize(wxSize(128, 128));

  title_ = new wxStaticText(form_, wxID_ANY, wxString::FromUTF8(config::APP_NAME));
  title_->SetFont(MakeFont(20, 23));

  const wxFont field_font = MakeFont(15, 15);
  // Without wxTE_PROCESS_ENTER the field would send no wxEVT_TEXT_ENTER, and Enter could not start
  // the login.
  user_ = new wxTextCtrl(form_, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                         wxTE_CENTRE | wxTE_PROCESS_ENTER);
  user_->SetMinSize(kFieldSize);
  user_->SetHint(_("Username"));
  user_->SetFont(field_font);
  password_ = new wxTextCtrl(form_, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                             wxTE_CENTRE | wxTE_PROCESS_ENTER | wxTE_PASSWORD);
  password_->SetMinSize(kFieldSize);
  password_->SetHint(_("Password"));
  password_->SetFont(field_font);

  login_button_ = new AdvancedButton(form_, wxID_ANY, wxEmptyString);
  login_button_->EnableAutoResize(false);
  login_button_->SetText(_("Login"));
  login_button_->SetBackgroundColour(Theme::GetColour(UI_PRIMARY));
  login_button_->SetHoverColor(Theme::GetColour(UI_PRIMARY_HOVER));
  login_button_->SetTextColour(Theme::GetColour(UI_PRIMARY_TEXT));
  login_button_->SetMinSize(kFieldSize);

  not_user_ = new wxStaticText(form_, wxID_ANY, _("Not a User?"));
  link_ = new wxHyperlinkCtrl(form_, wxID_ANY, _("Sign Up Now!"),
                              wxString::FromUTF8(config::SIGNUP_URL));
  // Keeps the link from changing colour once it has been clicked.
  link_->SetVisitedColour(link_->GetNormalColour());
  // The toolkit would start the browser itself; this way the caller decides how.
  link_->Bind(wxEVT_HYPERLINK, [this](wxHyperlinkEvent& event) {
    // The event is not skipped, and that is what holds back the toolkit's own launch.
    if (!open_url_(event.GetURL())) QOR_LOG_ERROR("Could not open the sign-up page");
  });

  // On the frame itself, so that it covers the whole window while the form is hidden.
  pulse_ = new ui::PulseAnimation(this, 25, 5, Theme::GetColour(UI_LOADER_RING),
                                  Theme::GetColour(UI_LOADER_BACKGROUND), 1000, 5);
  pulse_->Hide();
  // No sizer manages the animation. At the corner and with the window's largest size, it covers
  // the window at any size the user picks.
  pulse_->SetPosition(wxPoint(0, 0));
  pulse_->SetMinSize(kSize);
  pulse_->SetSize(kSize);

  if (config::USE_OAUTH) {
    web_account_ = new AdvancedButton(form_, wxNewId(), wxEmptyString);
    web_account_->SetText(_("Login with Tovik id"));
    web_account_->SetBackgroundColour(Theme::GetColour(UI_BACKGROUND));
    web_account_->SetTextColour(Theme::GetColour(UI_TEXT));
    web_account_->SetPressedColor(Theme::GetColour(UI_BACKGROUND));
    web_account_->SetUnderlined(true);
    web_account_->SetMinSize(wxSize(web_account_->GetMinSize().GetWidth(), 35));
    web_account_->Bind(wxEVT_BUTTON, [](wxCommandEvent&) { QOR_LOG_DEBUG("Login with Tovik ID"); });
  }

  // The order matters: the layout includes the web account button only if it exists by now, and it
  // creates the row that GenerateLanguageButtons fills.
  BuildLayout();
  GenerateLanguageButtons();
  notifications_.add_observer("LANG_CHANGE", [this](int) { OnLangChange(); });
  login_button_->Bind(wxEVT_BUTTON, &LoginFrame::OnLoginAction, this);
  user_->Bind(wxEVT_TEXT_ENTER, &LoginFrame::OnLoginAction, this);
  password_->Bind(wxEVT_TEXT_ENTER, &LoginFrame::OnLoginAction, this);
}

LoginFrame::~LoginFrame() = default;

void LoginFrame::BuildLayout() {
  auto* signup_row = new wxBoxSizer(wxHORIZONTAL);
  if (web_account_ != nullptr) signup_row->Add(web_account_, 0);
  signup_row->AddStretchSpacer(1);
  signup_row->Add(not_user_, 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, 10);
  signup_row->Add(link_, 0, wxALIGN_CENTRE_VERTICAL);

  language_row_ = new wxBoxSizer(wxHORIZONTAL);

  // Wraps a control in a row with equal stretch on both sides. `middle` is the control's own
  // share: with 2 and 1 it would get a fifth of the width, 104 of 520, which is below its minimum
  // of 390, so the minimum decides.
  auto centred = [](wxWindow* window, int side, int middle) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->AddStretchSpacer(side);
    row->Add(window, middle);
    row->AddStretchSpacer(side);
    return row;
  };

  auto* column = new wxBoxSizer(wxVERTICAL);
  // The logo alone has a proportion in the column, so it takes up the change when the window's
  // height changes.
  column->Add(logo_, 1, wxEXPAND | wxTOP, 5);
  column->Add(title_, 0, wxALIGN_CENTRE | wxBOTTOM, 10);
  column->Add(language_row_, 0, wxALIGN_CENTRE | wxBOTTOM, 10);
  column->Add(centred(user_, 1, 0), 0, wxEXPAND);
  column->AddSpacer(5);
  column->Add(centred(password_, 2, 1), 0, wxEXPAND);
  column->AddSpacer(10);
  column->Add(centred(login_button_, 2, 1), 0, wxEXPAND);
  column->AddSpacer(20);
  column->Add(signup_row, 0, wxEXPAND | wxLEFT | wxRIGHT, 20);
  column->AddSpacer(40);
  form_->SetSizer(column);

  auto* frame_sizer = new wxBoxSizer(wxHORIZONTAL);
  frame_sizer->Add(form_, 1, wxEXPAND);
  SetSizer(frame_sizer);
}

// Makes a button for every language, the active one included but hidden, so that a later change
// needs only to show and hide. The map finds each button by its code, so the codes must differ.
void LoginFrame::GenerateLanguageButtons() {
  const std::string active = presenter_.GetActiveLanguage();
  for (const config::lang_entry& entry : config::LANGS) {
    const char* code = entry.second;
    // Each button speaks its own language, read from that language's catalogue.
    auto* button = new AdvancedButton(form_, wxNewId(), wxEmptyString);
    button->SetText(LocaleServiceImpl::TranslateFor(code, "View in English"));
    button->SetBackgroundColour(Theme::GetColour(UI_BACKGROUND));
    button->SetTextColour(Theme::GetColour(UI_TEXT));
    button->SetPressedColor(Theme::GetColour(UI_BACKGROUND));
    const std::string lang_code = code;
    // The code is captured as a string of its own for later clicks. The handler alters no text
    // itself; that is left to OnLangChange.
    button->Bind(wxEVT_BUTTON, [this, lang_code](wxCommandEvent&) {
      QOR_LOG_INFO("Change language to {}", lang_code);
      presenter_.ChangeLanguage(lang_code, true);
    });
    if (lang_code == active) button->Hide();
    language_row_->Add(button, 0, wxLEFT | wxRIGHT, 5);
    languages_[lang_code] = button;
  }
}

void LoginFrame::UpdateLanguageButtons() {
  const std::string active = presenter_.GetActiveLanguage();
  // The sizer leaves no gap for a hidden button, but it closes up only at the next Layout, which
  // OnLangChange calls after this.
  for (const auto& [code, button] : languages_) button->Show(code != active);
}

// Fetches the texts again in the new language. What the user has typed stays, since only the hints
// are set. The language buttons keep their texts, each being in its own language, and change only
// in visibility.
void LoginFrame::OnLangChange() {
  SetTitle(_("Login"));
  user_->SetHint(_("Username"));
  password_->SetHint(_("Password"));
  login_button_->SetText(_("Login"));
  not_user_->SetLabel(_("Not a User?"));
  link_->SetLabel(_("Sign Up Now!"));
  link_->SetURL(wxString::FromUTF8(config::SIGNUP_URL));
  UpdateLanguageButtons();
  Layout();
  Refresh();
  // Paints at once what Refresh has only marked as due.
  Update();
}

void LoginFrame::OnLoginAction(wxCommandEvent&) {
  // UTF-8 whatever the locale, so every name and password reaches the service as typed.
  const std::string user = user_->GetValue().utf8_string();
  const std::string password = password_->GetValue().utf8_string();
  // With either field empty nothing happens and the form stays. Blanks are not trimmed, so a field
  // holding just a space counts as filled.
  if (user.empty() || password.empty()) return;
  // Must come before Login: if the presenter reported a failure before returning, Reset would run
  // first and this call would then hide the form again.
  ShowWaiting();
  presenter_.Login(user, password);
}

void LoginFrame::ShowWaiting() {
  // A repeated call leaves the running animation alone.
  if (pulse_->IsShown()) return;
  pulse_->Start();
  pulse_->Show();
  // Hiding the form also keeps the user from submitting a second time while the first attempt is
  // pending.
  form_->Hide();
}

void LoginFrame::OnLoginFailed(const wxString& message) {
  // Comes before the dialog because ShowModal blocks until the user closes it; the form is already
  // back behind it.
  Reset();
  DialogFrame dialog(message, _("Error"), DIALOG_OK | DIALOG_OK_DEFAULT);
  dialog.ShowModal();
}

// The form stays hidden here, as only Reset brings it back.
void LoginFrame::OnLoginSuccess() { Close(false); }

void LoginFrame::Reset() {
  pulse_->Stop(false);
  pulse_->Hide();
  form_->Show();
  user_->Clear();
  password_->Clear();
  // Sizers pass over hidden windows, so the form may have missed a resize during the wait; this
  // gives it its present size.
  Layout();
  // Comes after the form is shown, since a hidden field cannot take the focus.
  user_->SetFocus();
}
