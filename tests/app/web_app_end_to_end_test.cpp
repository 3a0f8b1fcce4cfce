// The program with its web-application window on the real web view, against the stand-in's web
// application: logins through the login window and by themselves, the splash, the page's
// language switch both ways, the page's logout, the look-alike page of another origin, and a
// service that refuses connections until it is up again.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <wx/textctrl.h>

#include <chrono>
#include <string>
#include <vector>

#include "frames/page_watch.h"
#include "launcher_fixture.h"
#include "testing/gui/input.h"
#include "ui/advanced_button.h"
#include "ui/frames/help/help_frame.h"
#include "ui/frames/login/login_frame.h"
#include "ui/frames/webapp/page_bridge.h"
#include "ui/frames/webapp/splash_frame.h"
#include "ui/frames/webapp/web_app_frame.h"
#include "ui/web/cef_events.h"

namespace {

using app_testing::LauncherTest;
using namespace std::chrono_literals;

// Quotes and backslashes in every combination a script literal could trip over.
constexpr const char* kTrickyPassword = "q\"u'o\\te\\\"d\\\\ \"'\\n p\xc3\xa4ss";

class WebAppEndToEndTest : public LauncherTest {
 protected:
  WebAppFrame* web_app() { return dynamic_cast<WebAppFrame*>(launcher_->GetWebAppFrame()); }

  void Watch() { page_.Watch(web_app()->browser()); }
  bool SawTitle(const std::string& title, size_t from = 0) const { return page_.Saw(title, from); }
  bool WaitTitle(const std::string& title, size_t from = 0) { return page_.Wait(title, from); }
  std::string Read(const std::string& prefix, const std::string& expression) {
    return page_.Read(prefix, expression);
  }

  rapidjson::Document WebState() {
    rapidjson::Document state;
    state.Parse(standin_.control("webapp/state").c_str());
    return state;
  }

  // Started with remembered credentials and no tray: the window shows itself at the logged-in
  // application page.
  void StartLoggedIn() {
    Remember(user_, app_testing::kPassword);
    ASSERT_TRUE(Start({"tavrenholt"}, TrayRoute::kNone));
    Watch();
    ASSERT_TRUE(WaitFor([&] { return Shown(web_app()) && HasWebSession(); }));
  }

  frames_testing::PageWatch page_;
};

TEST_F(WebAppEndToEndTest, LoginWindowLogsThePageInWithQuotesAndBackslashesInThePassword) {
  standin_.add_account(user_, kTrickyPassword);
  ASSERT_TRUE(Start());
  Watch();
  auto* login = dynamic_cast<LoginFrame*>(launcher_->GetLoginFrame());
  ASSERT_NE(login, nullptr);
  login->user_field()->SetFocus();
  login->user_field()->WriteText(wxString::FromUTF8(user_));
  login->password_field()->SetFocus();
  login->password_field()->WriteText(wxString::FromUTF8(kTrickyPassword));
  wxCommandEvent enter(wxEVT_TEXT_ENTER, login->password_field()->GetId());
  enter.SetEventObject(login->password_field());
  login->password_field()->ProcessWindowEvent(enter);

  // The page is logged in behind the help window; its last page opens the application.
  ASSERT_TRUE(WaitFor([&] { return HasWebSession(); }));
  auto* help = dynamic_cast<HelpFrame*>(launcher_->GetHelpFrame());
  ASSERT_NE(help, nullptr);
  ASSERT_TRUE(help->IsShown());
  EXPECT_FALSE(Shown(web_app()));
  for (int page = 0; page < 3; ++page) {
    testing_support::click(*help->next_button());
    testing_support::pump_pending();
  }
  EXPECT_TRUE(Shown(web_app()));
  EXPECT_TRUE(WaitTitle("APP_PAGE"));
  EXPECT_EQ(Read("USER=", "document.getElementById('user').textContent"), user_);
}

TEST_F(WebAppEndToEndTest, AutomaticLoginShowsTheSplashThenTheApplicationPage) {
  // The first page waits, so the login comes before it as on a slow start.
  standin_.control("webapp/hold", {{"state", "held"}});
  Remember(user_, app_testing::kPassword);
  ASSERT_TRUE(Start({"tavrenholt"}, TrayRoute::kNone));
  Watch();
  SplashFrame* splash = web_app()->splash();
  ASSERT_TRUE(WaitFor([&] { return splash->IsShown(); }));
  EXPECT_FALSE(Shown(web_app()));
  standin_.control("webapp/hold", {{"state", "released"}});
  ASSERT_TRUE(WaitFor([&] { return Shown(web_app()); }));
  EXPECT_FALSE(splash->IsShown());
  EXPECT_TRUE(SawTitle("LOGIN_PAGE"));
  EXPECT_TRUE(SawTitle("APP_PAGE"));
  EXPECT_TRUE(HasWebSession());
}

TEST_F(WebAppEndToEndTest, PageLanguageSwitchReachesTheProgramAndTheProgramsReachesThePage) {
  StartLoggedIn();
  ASSERT_EQ(composition_->locale.GetLang(), "en");
  web_app()->browser().Execute("$('.lang[data-lang=sv]').click()");
  ASSERT_TRUE(WaitFor([&] { return composition_->locale.GetLang() == "sv"; }));
  // For this run only: the settings keep their language.
  EXPECT_EQ(Stored()->GetSelectedLanguage(), "en");

  // The program's own switch (as the preferences make it) reloads the page in its language.
  const size_t from = page_.titles.size();
  composition_->locale.SetLocale("fi", true);
  ASSERT_TRUE(WaitTitle("LANG=fi", from));
  EXPECT_EQ(Read("TEXT=", "$('#logout').text()"), "Kirjaudu ulos");
  EXPECT_EQ(composition_->locale.GetLang(), "fi");
}

TEST_F(WebAppEndToEndTest, PageLogoutLogsTheProgramOut) {
  StartLoggedIn();
  web_app()->browser().Execute("$('#logout').click()");
  ASSERT_TRUE(WaitFor([&] { return !LoggedIn() && Shown(launcher_->GetLoginFrame()); }));
  EXPECT_FALSE(Shown(web_app()));
  EXPECT_FALSE(HasWebSession());
  std::string user, password;
  ASSERT_TRUE(WaitFor([&] { return !Stored()->GetCredentials(user, password); }));
}

TEST_F(WebAppEndToEndTest, LookAlikeLoginPageOfAnotherOriginGetsNothing) {
  rapidjson::Document lookalike;
  lookalike.Parse(standin_.control("webapp/lookalike").c_str());
  StartLoggedIn();
  const size_t from = page_.titles.size();
  web_app()->browser().NavigateTo(wxString::FromUTF8(standin_.url("webapp/partner")));
  ASSERT_TRUE(WaitTitle("LOOKALIKE_DONE", from));
  EXPECT_TRUE(SawTitle("LOGIN_PAGE", from));
  // Scripts run in the order sent: a login the window sent at the page's signal would have
  // filled the form, or called the look-alike's catcher, before this read.
  EXPECT_EQ(Read("US=", "'[' + document.getElementById('us').value + ']'"), "[]");
  // Only the test's own probe, sent after anything the window could have made the page send,
  // arrives.
  web_app()->browser().Execute("report('probe', '', '')");
  ASSERT_TRUE(WaitFor([&] {
    const rapidjson::Document received = WebState();
    for (const auto& entry : received["received"].GetArray()) {
      if (std::string(entry["what"].GetString()) == "probe") return true;
    }
    return false;
  }));
  const rapidjson::Document state = WebState();
  ASSERT_EQ(state["received"].Size(), 1u);
  EXPECT_STREQ(state["received"][0]["what"].GetString(), "probe");
  // Its "logout" and "LANG=fi" changed nothing.
  EXPECT_TRUE(LoggedIn());
  EXPECT_EQ(composition_->locale.GetLang(), "en");
  EXPECT_TRUE(Shown(web_app()));
  EXPECT_EQ(web_app()->browser().GetCurrentURL(),
            "https://127.0.0.1:" + std::to_string(lookalike["port"].GetInt()) + "/");
}

TEST_F(WebAppEndToEndTest, RefusedConnectionIsRetriedAndThePageComesBack) {
  rapidjson::Document gate;
  gate.Parse(standin_.control("webtest/gate", {{"state", "closed"}}).c_str());
  api_ = "https://127.0.0.1:" + std::to_string(gate["port"].GetInt());
  Remember(user_, app_testing::kPassword);
  ASSERT_TRUE(Start({"tavrenholt"}, TrayRoute::kNone));
  Watch();
  ASSERT_TRUE(WaitFor([&] { return page_.errors >= 2; }));
  EXPECT_FALSE(HasWebSession());
  standin_.control("webtest/gate", {{"state", "open"}});
  ASSERT_TRUE(WaitFor([&] { return LoggedIn() && HasWebSession(); }));
  ASSERT_TRUE(WaitFor([&] { return Shown(web_app()) && SawTitle("APP_PAGE"); }));
}

}  // namespace
