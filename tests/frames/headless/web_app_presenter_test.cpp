/*
 * Checks the presenter between the application and the embedded web page, using a real session
 * with fake locale, session manager, settings and view. Calls from the application may come from
 * any thread and reach the view only when the posted work is run, so tests make the calls first,
 * run the posted work and then compare the recorded view calls. Calls from the page, such as a
 * language change or a logout, take effect at once and are read back from the fakes or the
 * session.
 */
#include "ui/frames/webapp/web_app_presenter.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/session/app_session.h"
#include "frames/login_fakes.h"
#include "fs_impl.h"
#include "posted_steps.h"
#include "service/locale_service.h"
#include "testing/home_environment.h"

namespace {

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing_support::home_environment);

class FakeLocale : public LocaleService {
 public:
  void SetLocale(const std::string& code, bool notify) override {
    // The flag is written into the entry, so "sv+notify" and "sv" tell apart a change that was
    // announced from a silent one.
    calls.push_back(code + (notify ? "+notify" : ""));
    lang = code;
  }
  wxLanguage GetLangCode() override { return wxLANGUAGE_FINNISH; }
  std::string GetLang() override { return lang; }

  std::string lang = "fi";
  std::vector<std::string> calls;
};

// Records the view calls in order.
class RecordingView : public webapp::View {
 public:
  void Login(const std::string& user, const std::string& password) override {
    calls.push_back("Login " + user + " " + password);
  }
  void Logout() override { calls.push_back("Logout"); }
  void ChangeLanguage(const std::string& code) override { calls.push_back("Lang " + code); }
  void ShowWhenReady(bool show) override {
    calls.push_back(show ? "ShowWhenReady true" : "ShowWhenReady false");
  }
  void Reload() override { calls.push_back("Reload"); }

  std::vector<std::string> calls;
};

class WebAppPresenterTest : public ::testing::Test {
 protected:
  // The GUI thread's turn: the posted work runs.
  void RunPosted() { gui_.run(); }
  void LogIn(const std::string& name) { session_.create_user(name, name, "pw", qor::bytes()); }

  Session session_;
  frames_testing::FakeSessionManager manager_;
  FakeLocale locale_;
  frames_testing::RecordingSettingsIO settings_io_;
  qor::fs_impl fs_;
  WebAppPresenter presenter_{session_, manager_, locale_, settings_io_, fs_};
  RecordingView view_;
  // Last, so its end runs what is still posted while the presenter and the view exist.
  frames_testing::posted_steps gui_;
};

TEST_F(WebAppPresenterTest, ApplicationCallsReachTheViewLaterOnTheGuiThread) {
  presenter_.SetView(&view_);
  // Called from another thread and joined, so everything has been posted, in a known order, before
  // the check that the view has heard nothing yet.
  std::thread([this] {
    presenter_.WebLogin("anna", "p\"w", true);
    presenter_.WebLogin("bo", "pw2", false);
    presenter_.WebReload();
    presenter_.WebLogout();
  }).join();
  EXPECT_TRUE(view_.calls.empty());
  RunPosted();
  // Only the login with true is preceded by ShowWhenReady; the one with false adds no such call,
  // not even with false. The quote in the password arrives unchanged.
  EXPECT_EQ(view_.calls, (std::vector<std::string>{"ShowWhenReady true", "Login anna p\"w",
                                                   "Login bo pw2", "Reload", "Logout"}));
}

TEST_F(WebAppPresenterTest, WithoutAViewThePostedWorkDoesNothing) {
  presenter_.WebLogin("anna", "pw", true);
  presenter_.WebLogout();
  presenter_.WebReload();
  // The posted work runs here with no view set. The view attached afterwards must stay empty, so
  // missed calls are not kept for a later one.
  RunPosted();
  presenter_.SetView(&view_);
  RunPosted();
  EXPECT_TRUE(view_.calls.empty());
}

TEST_F(WebAppPresenterTest, OnlyARestoredConnectionReloadsThePage) {
  presenter_.SetView(&view_);
  for (auto state : {qor::session_state::logged_in, qor::session_state::logged_out,
                     qor::session_state::connection_lost, qor::session_state::session_refreshed,
                     qor::session_state::connection_restored}) {
    // Joined each time, so the states arrive in the listed order. Five states lead to a single
    // Reload, and again only once the posted work runs.
    std::thread([this, state] { manager_.states.get_subscriber().on_next(state); }).join();
  }
  EXPECT_TRUE(view_.calls.empty());
  RunPosted();
  EXPECT_EQ(view_.calls, (std::vector<std::string>{"Reload"}));
}

TEST_F(WebAppPresenterTest, PageLanguageSwitchesOnlyToANewOfferedLanguage) {
  presenter_.ChangeLanguage("fi");  // already active
  // The match is exact: "EN" fails by its case and "eng" by its length, and "de" is well formed
  // but not offered. None of them may reach the locale service.
  for (const char* refused : {"de", "", "EN", "eng", "\"x"}) presenter_.ChangeLanguage(refused);
  EXPECT_TRUE(locale_.calls.empty());
  presenter_.ChangeLanguage("sv");
  EXPECT_EQ(locale_.calls, (std::vector<std::string>{"sv+notify"}));
  EXPECT_EQ(presenter_.GetActiveLanguage(), "sv");
  // For this run only: nothing is written.
  EXPECT_TRUE(settings_io_.written_languages.empty());
  // The saved choice stays "fi" although the active language is now "sv".
  EXPECT_EQ(session_.GetSettings().GetSelectedLanguage(), "fi");
}

TEST_F(WebAppPresenterTest, LoggedInMeansALoggedInUserAndOnline) {
  EXPECT_FALSE(presenter_.IsLoggedIn());
  LogIn("anna");
  EXPECT_TRUE(presenter_.IsLoggedIn());
  // Being offline is enough to count as logged out, even though the user still exists in the
  // session.
  session_.set_offline(true);
  EXPECT_FALSE(presenter_.IsLoggedIn());
  session_.set_offline(false);
  session_.destroy_user();
  EXPECT_FALSE(presenter_.IsLoggedIn());
}

TEST_F(WebAppPresenterTest, PageLogoutLogsTheSessionOut) {
  presenter_.Logout();
  EXPECT_EQ(manager_.logouts, 1);
}

TEST_F(WebAppPresenterTest, ThePromptSwitchIsTheCurrentUsersAndWrittenOnce) {
  LogIn("anna");
  EXPECT_TRUE(presenter_.IsWebPromptEnabled());
  presenter_.SetWebPromptEnabled(false);
  EXPECT_FALSE(presenter_.IsWebPromptEnabled());
  // The length of this list serves as the number of writes: one change of the switch, one write.
  EXPECT_EQ(settings_io_.written_languages.size(), 1u);
  EXPECT_FALSE(session_.GetSettings().GetSettingsForUser("anna").GetShowWebPrompt());

  session_.destroy_user();
  // Another user starts with the prompt on, and the earlier user finds it still off after coming
  // back, so the choice is stored under the user's name and outlives the logout.
  LogIn("bo");
  EXPECT_TRUE(presenter_.IsWebPromptEnabled());
  session_.destroy_user();
  LogIn("anna");
  EXPECT_FALSE(presenter_.IsWebPromptEnabled());
}

TEST_F(WebAppPresenterTest, DownloadsGoToTheCurrentUsersFolder) {
  LogIn("anna");
  session_.GetUserSettings().SetDownloadPath("/home/anna/T\xc3\xa4st");
  EXPECT_EQ(presenter_.GetDownloadPath(), "/home/anna/T\xc3\xa4st");
  session_.destroy_user();
  // Without a user the path comes from whatever settings the session then returns, so the
  // presenter must ask each time and not keep the earlier path.
  EXPECT_EQ(presenter_.GetDownloadPath(), session_.GetUserSettings().GetDownloadPath());
}

}  // namespace
