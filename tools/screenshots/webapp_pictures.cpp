// The web-application window on the stand-in's web application (its login page, again after a
// reload, then logged in at the application page), after a load error and after the reload
// that error brings, the splash, the help window's three pages and the about window.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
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

class StillPresenter : public login::Presenter {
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
  presenter.active_language = locale().GetLang();
  return presenter;
}

// Counts the window's load errors and page titles.
struct load_record {
  std::vector<std::string> titles;
  int errors = 0;
  bool said(const std::string& signal) const {
    return std::find(titles.begin(), titles.end(), signal) != titles.end();
  }
};

WebAppFrame* NewWebApp(const std::string& start_url, std::shared_ptr<load_record> record) {
  WebAppFrameOptions options;
  options.start_url = start_url;
  auto* frame = new WebAppFrame(WebPresenter(), {}, nullptr, options);
  frame->SetSize(wxSize(1000, 700));
  wxWindow* view = frame->browser().GetWindow();
  view->Bind(wxEVT_CEF_TITLE_CHANGED, [record](wxCommandEvent& event) {
    record->titles.push_back(event.GetString().utf8_string());
    event.Skip();
  });
  view->Bind(wxEVT_CEF_ERROR, [record](wxCommandEvent& event) {
    ++record->errors;
    event.Skip();
  });
  return frame;
}

// The address of a loopback port nothing listens on (bound once and released), so that a load
// fails at once. WebKit refuses the well-known low ports without any load event at all.
std::string RefusingAddress() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  const bool bound = fd >= 0 &&
                     bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                     getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  if (fd >= 0) close(fd);
  return "https://127.0.0.1:" + std::to_string(bound ? ntohs(address.sin_port) : 9) + "/";
}

enum class web_state { kLoginPage, kReloaded, kApplicationPage, kLoadError, kAfterReload };

// The window once it has reached `state` and the page has drawn itself.
wxTopLevelWindow* WebApp(web_state state) {
  auto record = std::make_shared<load_record>();
  const bool failing = state == web_state::kLoadError || state == web_state::kAfterReload;
  WebAppFrame* frame = NewWebApp(failing ? RefusingAddress() : Service().base_url(), record);
  if (state == web_state::kApplicationPage) {
    frame->ShowWhenReady(true);
    frame->Login(kUser, kPassword);
  } else {
    frame->Show();
  }
  const auto wait = [&](const std::function<bool()>& done) {
    testing_support::pump_until([&] { return done() && frame->IsShown(); },
                                std::chrono::seconds(30));
  };
  switch (state) {
    case web_state::kLoginPage:
      wait([&] { return record->said("LOGIN_PAGE"); });
      break;
    case web_state::kReloaded:
      wait([&] { return record->said("LOGIN_PAGE"); });
      record->titles.clear();
      frame->Reload();
      wait([&] { return record->said("LOGIN_PAGE"); });
      break;
    case web_state::kApplicationPage:
      wait([&] { return record->said("APP_PAGE"); });
      break;
    case web_state::kLoadError:
      wait([&] { return record->errors > 0 && frame->IsReloadPending(); });
      break;
    case web_state::kAfterReload:
      // The reload the error scheduled has run and failed again.
      wait([&] { return record->errors > 1; });
      break;
  }
  // The page in the program's language, as the application sets it.
  if (!failing) frame->ChangeLanguage(locale().GetLang());
  testing_support::pump_for(std::chrono::milliseconds(800));  // the page's own drawing
  return frame;
}

wxTopLevelWindow* Help(int page) {
  static StillPresenter presenter;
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
      {"webapp_login_page", [] { return WebApp(web_state::kLoginPage); }},
      {"webapp_login_page_reloaded", [] { return WebApp(web_state::kReloaded); }},
      {"webapp_application_page", [] { return WebApp(web_state::kApplicationPage); }},
      {"webapp_load_error", [] { return WebApp(web_state::kLoadError); }},
      {"webapp_load_error_reloaded", [] { return WebApp(web_state::kAfterReload); }},
      {"webapp_splash", [] { return new SplashFrame(nullptr); }},
      {"help_page_1", [] { return Help(0); }},
      {"help_page_2", [] { return Help(1); }},
      {"help_page_3", [] { return Help(2); }},
      {"about", [] { return new AboutFrame(); }},
  };
}

}  // namespace gallery
