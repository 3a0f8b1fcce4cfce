// The web-application window on the stand-in's web application (its login page, then logged
// in at the application page), the splash, the help window's three pages and the about window,
// in English.
#include <memory>
#include <string>
#include <vector>

#include "frames/webapp_fakes.h"
#include "gallery.h"
#include "service/locale_service_impl.h"
#include "testing/gui/input.h"
#include "testing/gui/pump.h"
#include "testing/standin.h"
#include "ui/advanced_button.h"
#include "ui/frames/about/about_frame.h"
#include "ui/frames/help/help_frame.h"
#include "ui/frames/login/login_view.h"
#include "ui/frames/webapp/splash_frame.h"
#include "ui/frames/webapp/web_app_frame.h"
#include "ui/web/cef.h"

namespace gallery {
namespace {

constexpr const char* kUser = "anna.virtanen@example.com";
constexpr const char* kPassword = "correct horse";

class EnglishPresenter : public login::Presenter {
 public:
  std::string GetActiveLanguage() override { return locale().GetLang(); }
  wxLanguage GetActiveLanguageCode() override { return locale().GetLangCode(); }
  void ChangeLanguage(const std::string&, bool) override {}
  void Login(const std::string&, const std::string&) override {}
};

// The stand-in with an account holding a few files, started for the first picture that needs
// it and kept for the rest of the run.
testing_support::standin_service& Service() {
  static testing_support::standin_service service;
  static const bool ready = [] {
    service.add_account(kUser, kPassword);
    for (const char* path : {"laptop/Documents/Quarterly report.pdf",
                             "laptop/Photos/Lake in winter.jpg", "phone/Camera/IMG_0042.jpg"}) {
      service.control("files/put", {{"username", kUser},
                                    {"path", path},
                                    {"flags", "1"},
                                    {"content", "c2FtcGxlIGNvbnRlbnQ="}});
    }
    wxCef::Get()->SetCaFile(service.ca_file());
    return true;
  }();
  (void)ready;
  return service;
}

frames_testing::FakeWebAppPresenter& WebPresenter() {
  static frames_testing::FakeWebAppPresenter presenter;
  presenter.active_language = "en";
  return presenter;
}

// The window once the page has said `signal` and drawn itself.
wxTopLevelWindow* WebApp(bool logged_in) {
  locale().SetLocale("en", false);
  testing_support::standin_service& service = Service();
  WebAppFrameOptions options;
  options.start_url = service.base_url();
  auto* frame = new WebAppFrame(WebPresenter(), {}, nullptr, options);
  frame->SetSize(wxSize(1000, 700));
  auto titles = std::make_shared<std::vector<std::string>>();
  frame->browser().GetWindow()->Bind(wxEVT_CEF_TITLE_CHANGED, [titles](wxCommandEvent& event) {
    titles->push_back(event.GetString().utf8_string());
    event.Skip();
  });
  if (logged_in) {
    frame->ShowWhenReady(true);
    frame->Login(kUser, kPassword);
  } else {
    frame->Show();
  }
  const std::string signal = logged_in ? "APP_PAGE" : "LOGIN_PAGE";
  testing_support::pump_until(
      [&] {
        for (const std::string& title : *titles) {
          if (title == signal) return frame->IsShown();
        }
        return false;
      },
      std::chrono::seconds(30));
  testing_support::pump_for(std::chrono::milliseconds(800));  // the page's own drawing
  return frame;
}

wxTopLevelWindow* Help(int page) {
  locale().SetLocale("en", false);
  static EnglishPresenter presenter;
  auto* frame = new HelpFrame(presenter, nullptr);
  for (int i = 0; i < page; ++i) {
    testing_support::click(*frame->next_button());
    testing_support::pump_pending();
  }
  return frame;
}

}  // namespace

std::vector<picture> webapp_pictures() {
  return {
      {"webapp_login_page", [] { return WebApp(false); }},
      {"webapp_application_page", [] { return WebApp(true); }},
      {"webapp_splash", [] { return new SplashFrame(nullptr); }},
      {"help_page_1", [] { return Help(0); }},
      {"help_page_2", [] { return Help(1); }},
      {"help_page_3", [] { return Help(2); }},
      {"about",
       [] {
         locale().SetLocale("en", false);
         return new AboutFrame();
       }},
  };
}

}  // namespace gallery
