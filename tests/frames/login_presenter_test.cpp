// The login presenter: what reaches the session manager, how each failure comes back to the
// window, and the language switch.
#include "ui/frames/login/login_presenter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cloud/account_locked_error.h"
#include "cloud/invalid_credentials_error.h"
#include "cloud/service_unavailable_error.h"
#include "core/session/app_session.h"
#include "core/settings/settings_io.h"
#include "fs_impl.h"
#include "login_fakes.h"
#include "service/locale_service_impl.h"
#include "testing/gui/pump.h"

namespace {

using frames_testing::FakeSessionManager;
using frames_testing::RecordingSettingsIO;
using testing_support::pump_for;
using testing_support::pump_until;

// Keeps the calls as strings in one list, so a test can check their order, their number and the
// message together.
class RecordingView : public login::View {
 public:
  void OnLoginFailed(const wxString& message) override {
    events.push_back("failed: " + message.utf8_string());
  }
  void OnLoginSuccess() override { events.push_back("success"); }
  void Reset() override { events.push_back("reset"); }
  std::vector<std::string> events;
};

class LoginPresenterTest : public ::testing::Test {
 protected:
  // Members are built in the order of their declaration, not of this list, so presenter_ stands
  // below the five objects it is given.
  LoginPresenterTest() : presenter_(session_, settings_io_, fs_, sessions_, locale_) {
    locale_.SetLocale("en", false);
  }

  qor::fs_impl fs_;
  Session session_;
  RecordingSettingsIO settings_io_;
  FakeSessionManager sessions_;
  LocaleServiceImpl locale_;
  LoginPresenter presenter_;
  RecordingView view_;
};

TEST_F(LoginPresenterTest, LoginPassesTheTextsUnchangedAndReturnsAtOnce) {
  // Outer spaces, a tab, capitals and multi-byte characters would each reveal trimming or
  // conversion on the way.
  const std::string user = " Anna.V\xc3\xa4is\xc3\xa4nen@example.com ";
  const std::string password = "\xc3\xa4\xc3\xb6\xe2\x82\xac \t";
  // Nothing is pumped before the checks, so the call to the session manager has to happen inside
  // Login itself.
  presenter_.Login(user, password);
  ASSERT_EQ(sessions_.calls.size(), 1u);
  EXPECT_EQ(sessions_.calls[0].user, user);
  EXPECT_EQ(sessions_.calls[0].password, password);
}

TEST_F(LoginPresenterTest, EachFailureComesBackToTheViewOnTheGuiThread) {
  // An exception_ptr can hold whatever was thrown, so the table goes from the specific errors to a
  // general runtime error, which counts as a network error, and on to a logic error and a plain
  // int, which merely reset the view. A locked account gets the same message as a wrong password.
  const struct {
    std::exception_ptr error;
    const char* shown;
  } cases[] = {
      {std::make_exception_ptr(qor::invalid_credentials_error("refused")),
       "failed: Wrong Username/Password Retry!"},
      {std::make_exception_ptr(qor::account_locked_error("locked")),
       "failed: Wrong Username/Password Retry!"},
      {std::make_exception_ptr(qor::service_unavailable_error("down")),
       "failed: A network error occured"},
      {std::make_exception_ptr(std::runtime_error("other")), "failed: A network error occured"},
      {std::make_exception_ptr(std::logic_error("not a runtime error")), "reset"},
      {std::make_exception_ptr(42), "reset"},
  };
  presenter_.SetView(&view_);
  for (const auto& c : cases) {
    // The cases share one view, and a leftover event would end the wait below at once.
    view_.events.clear();
    presenter_.Login("anna", "pw");
    sessions_.FailOnWorker(c.error);
    // Queued, never called on the session manager's thread.
    EXPECT_TRUE(view_.events.empty());
    ASSERT_TRUE(pump_until([&] { return !view_.events.empty(); })) << c.shown;
    EXPECT_EQ(view_.events, std::vector<std::string>{c.shown});
  }
}

TEST_F(LoginPresenterTest, MessagesAreTranslatedExceptTheOneWithoutAnEntry) {
  locale_.SetLocale("fi", false);
  presenter_.SetView(&view_);
  // FailOnWorker answers the latest login, so each failure follows a login of its own. Both
  // results are queued before anything is pumped and arrive in that order.
  presenter_.Login("anna", "pw");
  sessions_.FailOnWorker(std::make_exception_ptr(qor::invalid_credentials_error("refused")));
  presenter_.Login("anna", "pw");
  sessions_.FailOnWorker(std::make_exception_ptr(qor::service_unavailable_error("down")));
  ASSERT_TRUE(pump_until([&] { return view_.events.size() == 2; }));
  // "Väärä käyttäjätunnus tai salasana, yritä uudelleen!", the Finnish catalogue's.
  EXPECT_EQ(view_.events[0],
            "failed: V\xc3\xa4\xc3\xa4r\xc3\xa4 k\xc3\xa4ytt\xc3\xa4j\xc3\xa4tunnus tai salasana, "
            "yrit\xc3\xa4 uudelleen!");
  EXPECT_EQ(view_.events[1], "failed: A network error occured");
}

TEST_F(LoginPresenterTest, FailureAfterTheWindowWentIsOnlyLogged) {
  presenter_.SetView(&view_);
  presenter_.Login("anna", "pw");
  // The window closes while the login is still running.
  presenter_.SetView(nullptr);
  sessions_.FailOnWorker(std::make_exception_ptr(qor::invalid_credentials_error("refused")));
  // There is no event to wait for when nothing should happen, so the loop runs for a fixed time to
  // give a queued call its chance.
  pump_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(view_.events.empty());
}

TEST_F(LoginPresenterTest, ViewIsReadWhenTheQueuedCallRuns) {
  RecordingView later;
  presenter_.SetView(&view_);
  presenter_.Login("anna", "pw");
  sessions_.FailOnWorker(std::make_exception_ptr(qor::invalid_credentials_error("refused")));
  // The failure is already queued at this point, yet it goes to the view that is set when the call
  // runs; a view captured at queueing time would put the event in view_.
  presenter_.SetView(&later);
  ASSERT_TRUE(pump_until([&] { return !later.events.empty(); }));
  EXPECT_TRUE(view_.events.empty());
}

TEST_F(LoginPresenterTest, ChangeLanguageSwitchesStoresAndWritesOnce) {
  presenter_.ChangeLanguage("sv", false);
  EXPECT_EQ(presenter_.GetActiveLanguage(), "sv");
  EXPECT_EQ(presenter_.GetActiveLanguageCode(), wxLANGUAGE_SWEDISH);
  EXPECT_EQ(session_.GetSettings().GetSelectedLanguage(), "sv");
  EXPECT_EQ(settings_io_.written_languages, std::vector<std::string>{"sv"});
  presenter_.ChangeLanguage("fi", true);
  // The list grows by one entry for each change, with notify false and with notify true, so the
  // write does not depend on that flag.
  EXPECT_EQ(settings_io_.written_languages, (std::vector<std::string>{"sv", "fi"}));
}

}  // namespace
