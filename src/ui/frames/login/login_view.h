#ifndef UI_FRAMES_LOGIN_LOGIN_VIEW_H_
#define UI_FRAMES_LOGIN_LOGIN_VIEW_H_

#include <wx/language.h>
#include <wx/string.h>

#include <string>

// The login window and its presenter talk only through this pair.
namespace login {

class View {
 public:
  virtual ~View() = default;
  // Back to the form, then a modal message.
  virtual void OnLoginFailed(const wxString& message) = 0;
  virtual void OnLoginSuccess() = 0;
  // Back to the form with both fields empty and the user name focused.
  virtual void Reset() = 0;
};

class Presenter {
 public:
  virtual ~Presenter() = default;
  // "en", "fi" or "sv".
  virtual std::string GetActiveLanguage() = 0;
  virtual wxLanguage GetActiveLanguageCode() = 0;
  // Switches the program's language and stores the choice; with `notify` every open window
  // relabels itself.
  virtual void ChangeLanguage(const std::string& code, bool notify) = 0;
  // Starts a login and returns at once; a refusal comes back through the view.
  virtual void Login(const std::string& user, const std::string& password) = 0;
};

}  // namespace login

#endif  // UI_FRAMES_LOGIN_LOGIN_VIEW_H_
