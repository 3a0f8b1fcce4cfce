#ifndef UI_FRAMES_HELP_HELP_FRAME_H_
#define UI_FRAMES_HELP_HELP_FRAME_H_

#include <wx/frame.h>
#include <wx/string.h>

#include <tuple>
#include <vector>

#include "core/asset_manager.h"
#include "notification_manager.h"

class AdvancedButton;
class AppFrames;
class ImagePanel;
class wxBoxSizer;
class wxCommandEvent;
class wxStaticText;

namespace login {
class Presenter;
}  // namespace login
namespace ui {
class ProgressBar;
}  // namespace ui

// The three-page introduction shown after a login: per page a headline, a text and a picture
// in the user's language, with a bar showing the page. The right-hand button steps on and, on
// the last page, opens the web-application window and closes this one; the left-hand button
// closes it at once. The login presenter tells the active language. GUI thread only.
class HelpFrame : public wxFrame {
 public:
  // Headline, body text, picture, left-hand and right-hand label; source texts, translated
  // when shown. Every "%s" stands for the application's name.
  using Page = std::tuple<wxString, wxString, AssetID, wxString, wxString>;
  static std::vector<Page> MakePages();

  HelpFrame(login::Presenter& presenter, AppFrames* app);

  // Shows the current page in the current language.
  void SetLabels();

  int page_index() const { return index_; }
  wxStaticText* headline() const { return headline_; }
  wxStaticText* body() const { return body_; }
  ImagePanel* image() const { return image_; }
  AdvancedButton* next_button() const { return next_; }
  AdvancedButton* skip_button() const { return skip_; }
  ui::ProgressBar* progress() const { return progress_; }

 private:
  void OnNext(wxCommandEvent& event);
  void OnSkip(wxCommandEvent& event);

  int index_ = 0;
  wxStaticText* headline_ = nullptr;
  wxStaticText* body_ = nullptr;
  ImagePanel* image_ = nullptr;
  AdvancedButton* next_ = nullptr;
  AdvancedButton* skip_ = nullptr;
  ui::ProgressBar* progress_ = nullptr;
  wxBoxSizer* buttons_sizer_ = nullptr;
  std::vector<Page> pages_;
  qor::notification_manager notifications_;
  login::Presenter& presenter_;
  AppFrames* app_;
};

#endif  // UI_FRAMES_HELP_HELP_FRAME_H_
