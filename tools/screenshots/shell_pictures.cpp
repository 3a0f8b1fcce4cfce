// The login window (empty, filled, waiting, after a refusal, at its minimum size) and the tray
// menu in each session state.
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "app/task_bar_icon_view.h"
#include "app/tray_menu.h"
#include "core/session/app_session.h"
#include "core/theme.h"
#include "gallery.h"
#include "service/locale_service_impl.h"
#include "ui/frames/login/login_frame.h"
#include "ui/pulse_animation.h"

namespace gallery {
namespace {

// Makes the pictures of the login window and the tray menu, each from a fresh top-level window put
// into one state and returned. Login drives a real LoginFrame, whose presenter ignores logins and
// language changes. TrayMenu lets a callback prepare a session, asks BuildTrayMenu for the items
// and rebuilds them as ordinary controls in a frame. The final list pairs names with lambdas, so a
// window is built only when its entry is called.
constexpr uint64_t kGb = 1024ull * 1024 * 1024;

class StillPresenter : public login::Presenter {
 public:
  std::string GetActiveLanguage() override { return locale().GetLang(); }
  wxLanguage GetActiveLanguageCode() override { return locale().GetLangCode(); }
  void ChangeLanguage(const std::string&, bool) override {}
  void Login(const std::string&, const std::string&) override {}
};

// One object serves all the login windows and outlives them. It can be shared because it holds no
// state and asks the locale afresh each time.
StillPresenter& Presenter() {
  static StillPresenter presenter;
  return presenter;
}

enum class login_state { kEmpty, kFilled, kWaiting, kRefused, kMinimum };

wxTopLevelWindow* Login(login_state state) {
  auto* frame = new LoginFrame(Presenter(), [](const wxString&) { return true; });
  if (state != login_state::kEmpty) {
    // ChangeValue sets the text without sending a text event, unlike SetValue. The bytes c3 a4 are
    // "ä" in UTF-8; a hex escape runs on through any hex digits, so a letter from a to f straight
    // after one would need a split literal.
    frame->user_field()->ChangeValue(wxString::FromUTF8("anna.v\xc3\xa4is\xc3\xa4nen@example.com"));
    frame->password_field()->ChangeValue("correct horse");
  }
  switch (state) {
    case login_state::kWaiting:
      frame->form()->Hide();
      frame->pulse()->Show();
      // The phase is set by hand before the stop, so the picture does not depend on when it is
      // taken.
      frame->pulse()->OnCalculate(400);  // the ring part way out
      frame->pulse()->Stop(true);
      break;
    case login_state::kRefused:
      frame->Reset();  // what the refusal leaves once its dialog is closed
      break;
    case login_state::kMinimum:
      frame->SetSize(frame->GetMinSize());
      break;
    default:
      break;
  }
  return frame;
}

class MenuPresenter : public task_bar_icon::Presenter {
 public:
  Session& GetSession() override { return session; }
  bool IsSyncEnabled() override { return syncing; }
  void EnableSync() override {}
  void DisableSync() override {}
  void Logout() override {}

  Session session;
  bool syncing = false;
};

// The tray menu's items as the menu shows them: disabled ones grey, the switch with its box,
// separators as lines.
wxTopLevelWindow* TrayMenu(const wxString& title,
                           const std::function<void(MenuPresenter&)>& state) {
  // Lives only for this call: the controls take their labels and flags from the items, and the
  // frame keeps no reference to it. The callback must run before BuildTrayMenu, which reads the
  // state it sets.
  MenuPresenter presenter;
  state(presenter);
  auto* frame = new wxFrame(nullptr, wxID_ANY, title);
  auto* panel = new wxPanel(frame);
  panel->SetBackgroundColour(*wxWHITE);
  auto* column = new wxBoxSizer(wxVERTICAL);
  for (const TrayMenuItem& item : BuildTrayMenu(presenter)) {
    if (item.kind == TrayMenuItem::Kind::kSeparator) {
      column->Add(new wxStaticLine(panel), 0, wxEXPAND | wxTOP | wxBOTTOM, 4);
      continue;
    }
    wxWindow* row;
    if (item.kind == TrayMenuItem::Kind::kCheck) {
      auto* box = new wxCheckBox(panel, wxID_ANY, item.label);
      box->SetValue(item.checked);
      row = box;
    } else {
      row = new wxStaticText(panel, wxID_ANY, item.label);
    }
    row->Enable(item.enabled);
    column->Add(row, 0, wxLEFT | wxRIGHT | wxTOP | wxBOTTOM, 6);
  }
  panel->SetSizer(column);
  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(panel, 1, wxEXPAND);
  frame->SetSizerAndFit(outer);
  // Runs once the items have been read, since they depend on the user. The logged-out menu gets
  // here too, without a user having been created.
  presenter.session.destroy_user();
  return frame;
}

// Takes the used amount first, while set_quota wants the total first. For example, 5368709120 is 5
// * kGb, so that call gives 5 GB used of 100, and 1610612736 gives 1.5 GB.
void LogIn(MenuPresenter& presenter, uint64_t used, uint64_t total) {
  presenter.session
      .create_user("anna", "Anna V\xc3\xa4is\xc3\xa4nen", "pw", qor::bytes(std::string(16, 'k')))
      ->set_quota(total, used);
}

}  // namespace

std::vector<picture> shell_pictures() {
  std::vector<picture> pictures = {
      {"login_empty", [] { return Login(login_state::kEmpty); }},
      {"login_filled", [] { return Login(login_state::kFilled); }},
      {"login_waiting", [] { return Login(login_state::kWaiting); }},
      {"login_after_refusal", [] { return Login(login_state::kRefused); }},
      {"login_minimum_size", [] { return Login(login_state::kMinimum); }},
  };
  pictures.push_back({"tray_menu_logged_out",
                      [] { return TrayMenu("Tray menu, logged out", [](MenuPresenter&) {}); }});
  pictures.push_back({"tray_menu_logged_in", [] {
                        return TrayMenu("Tray menu, logged in", [](MenuPresenter& p) {
                          LogIn(p, 5368709120ull, 100 * kGb);
                          p.syncing = true;
                        });
                      }});
  pictures.push_back({"tray_menu_offline", [] {
                        return TrayMenu("Tray menu, offline", [](MenuPresenter& p) {
                          LogIn(p, 5368709120ull, 100 * kGb);
                          p.session.set_offline(true);
                        });
                      }});
  pictures.push_back({"tray_menu_update_offered", [] {
                        return TrayMenu("Tray menu, update offered", [](MenuPresenter& p) {
                          LogIn(p, 1610612736ull, 100 * kGb);
                          p.session.set_version_info(false, false, "https://example/u.zip", "AB");
                        });
                      }});
  return pictures;
}

}  // namespace gallery
