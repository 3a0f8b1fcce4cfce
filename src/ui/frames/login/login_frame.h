#ifndef UI_FRAMES_LOGIN_LOGIN_FRAME_H_
#define UI_FRAMES_LOGIN_LOGIN_FRAME_H_

#include <wx/frame.h>

#include <functional>
#include <map>
#include <string>

#include "notification_manager.h"
#include "ui/frames/login/login_view.h"

class AdvancedButton;
class ImagePanel;
class wxBoxSizer;
class wxHyperlinkCtrl;
class wxPanel;
class wxStaticText;
class wxTextCtrl;

namespace ui {
class PulseAnimation;
}  // namespace ui

// Where the user types the account's name and password: the logo and the product name, one
// button per other language, the two fields, the login button and the sign-up link. While a
// login runs the form is hidden behind a pulse ring. Built hidden; the application shows it.
class LoginFrame : public wxFrame, public login::View {
 public:
  // Opens a link in the user's browser; false when it could not.
  using UrlOpener = std::function<bool(const wxString& url)>;

  explicit LoginFrame(login::Presenter& presenter, UrlOpener open_url = {});
  ~LoginFrame() override;

  void OnLoginFailed(const wxString& message) override;
  void OnLoginSuccess() override;
  void Reset() override;
  // The pulse ring in place of the form, as while a login runs; Reset leaves it.
  void ShowWaiting();

  void GenerateLanguageButtons();
  void UpdateLanguageButtons();

  // The parts tests drive and read.
  wxTextCtrl* user_field() const { return user_; }
  wxTextCtrl* password_field() const { return password_; }
  AdvancedButton* login_button() const { return login_button_; }
  wxHyperlinkCtrl* signup_link() const { return link_; }
  wxPanel* form() const { return form_; }
  ui::PulseAnimation* pulse() const { return pulse_; }
  // The language buttons by code; the active language's is hidden.
  const std::map<std::string, AdvancedButton*>& language_buttons() const { return languages_; }

 private:
  void BuildLayout();
  void OnLangChange();
  void OnLoginAction(wxCommandEvent& event);

  login::Presenter& presenter_;
  UrlOpener open_url_;
  wxStaticText* title_ = nullptr;
  wxTextCtrl* user_ = nullptr;
  wxTextCtrl* password_ = nullptr;
  wxStaticText* not_user_ = nullptr;
  wxHyperlinkCtrl* link_ = nullptr;
  ui::PulseAnimation* pulse_ = nullptr;
  wxPanel* form_ = nullptr;
  ImagePanel* logo_ = nullptr;
  AdvancedButton* login_button_ = nullptr;
  qor::notification_manager notifications_;
  wxBoxSizer* language_row_ = nullptr;
  std::map<std::string, AdvancedButton*> languages_;
  AdvancedButton* web_account_ = nullptr;
};

#endif  // UI_FRAMES_LOGIN_LOGIN_FRAME_H_
