// The web-application window's page bridge with a browser that records what the window asks of
// it: title signals, the login, the origin rule, reloads after errors, the close prompt, the
// language and downloads. No web engine is involved.
#include "ui/frames/webapp/web_app_frame.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "notification_center.h"
#include "testing/gui/find.h"
#include "testing/gui/modal_driver.h"
#include "testing/gui/pump.h"
#include "ui/dialog_frame.h"
#include "ui/frames/webapp/page_bridge.h"
#include "ui/frames/webapp/splash_frame.h"
#include "webapp_fakes.h"

namespace {

using frames_testing::BrowserRecord;
using frames_testing::FakeAppFrames;
using frames_testing::FakeWebAppPresenter;
using std::chrono::milliseconds;
using testing_support::pump_for;
using testing_support::pump_pending;
using testing_support::pump_until;

constexpr const char* kStart = "https://127.0.0.1:4443/";
// Same origin as the start address but another path and query, so tests on this page show that the
// window compares origins and not whole addresses.
constexpr const char* kPage = "https://127.0.0.1:4443/app?x=1";

class WebAppFrameTest : public ::testing::Test {
 protected:
  void SetUp() override { Make(); }
  void TearDown() override {
    // A test that destroys the window itself sets `frame_` to null. The pump lets the deferred
    // deletion finish while the presenter and the app frames given to the window still exist.
    if (frame_ != nullptr) frame_->Destroy();
    pump_pending();
  }

  void Make() {
    browser_ = std::make_shared<BrowserRecord>();
    WebAppFrameOptions options;
    options.start_url = kStart;
    options.browser = frames_testing::RecordingBrowser(browser_);
    frame_ = new WebAppFrame(
        presenter_, [this](const wxCefDownloadItem& item) { downloads_.push_back(item); }, &app_,
        options);
  }

  // The service's page has loaded; what its load ran is dropped.
  void LoadServicePage() {
    browser_->Loaded(kPage);
    browser_->TakeScripts();
  }

  // The password holds a quote and a backslash, so the expected script also pins down the
  // escaping. LoginScript takes the origin itself, so its result is not wrapped in Service().
  std::string Login() const {
    return webapp::LoginScript("anna", "p\"w\\", "https://127.0.0.1:4443");
  }
  // A script the window runs on the service's pages only.
  static std::string Service(const std::string& script) {
    return webapp::OnlyForOrigin(script, "https://127.0.0.1:4443");
  }

  FakeWebAppPresenter presenter_;
  FakeAppFrames app_;
  std::vector<wxCefDownloadItem> downloads_;
  std::shared_ptr<BrowserRecord> browser_;
  WebAppFrame* frame_ = nullptr;
};

TEST_F(WebAppFrameTest, BuildsHiddenOnTheStartAddressWithItsSplash) {
  EXPECT_EQ(browser_->navigations, (std::vector<std::string>{std::string("start ") + kStart}));
  EXPECT_FALSE(frame_->IsShown());
  EXPECT_EQ(frame_->GetTitle(), "Tovik Tavrenholt Vane");
  EXPECT_EQ(frame_->GetMinSize(), wxSize(800, 600));
  ASSERT_NE(frame_->splash(), nullptr);
  EXPECT_FALSE(frame_->splash()->IsShown());
  EXPECT_TRUE(frame_->splash()->HasFlag(wxBORDER_NONE));
  EXPECT_TRUE(frame_->splash()->HasFlag(wxFRAME_NO_TASKBAR));
}

TEST_F(WebAppFrameTest, EveryLoadEndRunsThePageScript) {
  browser_->Loaded(kPage);
  // The page script goes to other origins too, unlike the login, logout and language scripts.
  browser_->Loaded("https://other.test/");
  EXPECT_EQ(browser_->TakeScripts(),
            (std::vector<std::string>{webapp::PageScript(), webapp::PageScript()}));
}

TEST_F(WebAppFrameTest, LoginBeforeTheFirstLoadShowsTheSplashAndWaitsForTheLoginForm) {
  frame_->ShowWhenReady(true);
  frame_->Login("anna", "p\"w\\");
  EXPECT_FALSE(frame_->splash()->IsShown());  // the second half is posted
  pump_pending();
  EXPECT_TRUE(frame_->splash()->IsShown());
  // No page has loaded yet, so the credentials are held until the login form announces itself by
  // its title.
  EXPECT_TRUE(browser_->scripts.empty());

  LoadServicePage();
  browser_->Title("LOGIN_PAGE");
  EXPECT_EQ(browser_->TakeScripts(),
            (std::vector<std::string>{Service(R"(Lang.setCurrent("fi"))"), Login()}));

  // Every login form while the login is wanted gets the credentials again.
  browser_->Title("LOGIN_PAGE");
  EXPECT_EQ(browser_->TakeScripts().size(), 2u);

  browser_->Title("APP_PAGE");
  EXPECT_TRUE(frame_->IsShown());
  EXPECT_FALSE(frame_->splash()->IsShown());
  // Shown once: a later application page leaves a hidden window hidden.
  frame_->Hide();
  browser_->Title("APP_PAGE");
  EXPECT_FALSE(frame_->IsShown());
}

TEST_F(WebAppFrameTest, LoginAfterTheLoadSendsAtOnceWithoutSplash) {
  LoadServicePage();
  frame_->ShowWhenReady(true);
  frame_->Login("anna", "p\"w\\");
  // Even with a page loaded nothing is sent inside Login(): the sending half is posted, and once
  // pumped it needs no LOGIN_PAGE title.
  EXPECT_TRUE(browser_->scripts.empty());
  pump_pending();
  EXPECT_FALSE(frame_->splash()->IsShown());
  EXPECT_EQ(browser_->TakeScripts(),
            (std::vector<std::string>{Service(R"(Lang.setCurrent("fi"))"), Login()}));
}

TEST_F(WebAppFrameTest, LoginFormWithoutAWantedLoginGetsNothing) {
  LoadServicePage();
  browser_->Title("LOGIN_PAGE");
  EXPECT_TRUE(browser_->scripts.empty());

  frame_->Login("anna", "pw");
  pump_pending();
  browser_->TakeScripts();
  // Logout tells the page and also drops the wanted login, so the next form gets nothing although
  // credentials were given before.
  frame_->Logout();
  EXPECT_EQ(browser_->TakeScripts(), (std::vector<std::string>{Service("OnDesktopLogout()")}));
  browser_->Title("LOGIN_PAGE");
  EXPECT_TRUE(browser_->scripts.empty());
}

TEST_F(WebAppFrameTest, ApplicationPageWhileOfflineKeepsWaiting) {
  LoadServicePage();
  frame_->ShowWhenReady(true);
  // The title is passed over while the presenter is not logged in, but the request to show
  // survives, so the same title works later.
  presenter_.logged_in = false;
  browser_->Title("APP_PAGE");
  EXPECT_FALSE(frame_->IsShown());
  presenter_.logged_in = true;
  browser_->Title("APP_PAGE");
  EXPECT_TRUE(frame_->IsShown());
}

TEST_F(WebAppFrameTest, LogoutTitleInAnyCaseLogsTheDesktopOutAndHides) {
  LoadServicePage();
  frame_->Show();
  frame_->Login("anna", "pw");
  pump_pending();
  browser_->TakeScripts();
  // Mixed case and trailing text still count as the logout signal. The scripts stay empty below
  // because a logout that came from the page is not sent back to it as OnDesktopLogout().
  browser_->Title("LogOut: see you");
  EXPECT_EQ(presenter_.logouts, 1);
  EXPECT_FALSE(frame_->IsShown());
  browser_->Title("LOGIN_PAGE");  // the login is no longer wanted
  EXPECT_TRUE(browser_->scripts.empty());
}

TEST_F(WebAppFrameTest, LanguageTitlesReachThePresenterInLowerCase) {
  LoadServicePage();
  // EN is lowered to en and sv passes; eng, undefined and the empty value are dropped, so five
  // titles give two entries.
  for (const char* title : {"LANG=EN", "LANG=eng", "LANG=undefined", "LANG=", "LANG=sv"}) {
    browser_->Title(title);
  }
  EXPECT_EQ(presenter_.languages, (std::vector<std::string>{"en", "sv"}));
}

TEST_F(WebAppFrameTest, JsonDocumentSendsTheViewBackToTheStart) {
  LoadServicePage();
  browser_->Title("GOT_JSON");
  EXPECT_EQ(browser_->navigations.back(), kStart);
}

TEST_F(WebAppFrameTest, FullScreenTitleToggles) {
  LoadServicePage();
  frame_->Show();
  browser_->Title("FULLSCREEN_CLICKED");
  EXPECT_TRUE(frame_->IsFullScreen());
  browser_->Title("FULLSCREEN_CLICKED");
  EXPECT_FALSE(frame_->IsFullScreen());
}

TEST_F(WebAppFrameTest, PagesOfAnotherOriginAreNeitherObeyedNorLoggedIn) {
  // A visible window, a request to show and a wanted login are set up first, so that the origin
  // alone can hold the signals back.
  frame_->Show();
  frame_->ShowWhenReady(true);
  frame_->Login("anna", "pw");
  pump_pending();
  // The addresses differ from the service in host, port or scheme, or have no host. The fourth
  // begins with the whole text of the service's origin, so a plain prefix comparison would accept
  // it.
  for (const char* url :
       {"https://evil.test/", "https://127.0.0.1:4444/", "http://127.0.0.1:4443/",
        "https://127.0.0.1:4443.evil.test/", "https://localhost:4443/", "about:blank"}) {
    SCOPED_TRACE(url);
    browser_->Loaded(url);
    browser_->TakeScripts();
    for (const char* title :
         {"LOGIN_PAGE", "LANG=sv", "FULLSCREEN_CLICKED", "GOT_JSON", "logout", "APP_PAGE"}) {
      browser_->Title(title);
    }
    frame_->TryToLogin();
    EXPECT_TRUE(browser_->scripts.empty());
    EXPECT_EQ(presenter_.logouts, 0);
    EXPECT_TRUE(presenter_.languages.empty());
    EXPECT_FALSE(frame_->IsFullScreen());
    // Still shown means the logout title did not hide it; the single navigation below means
    // GOT_JSON did not send the view to the start.
    EXPECT_TRUE(frame_->IsShown());
    EXPECT_EQ(browser_->navigations.size(), 1u);  // only the start
  }
  // Back on the service's page the same login goes out.
  browser_->Loaded(kPage);
  browser_->TakeScripts();
  browser_->Title("LOGIN_PAGE");
  EXPECT_EQ(browser_->TakeScripts().size(), 2u);
}

TEST_F(WebAppFrameTest, LoadErrorsReloadEachAfterItsDelay) {
  browser_->Error("Could not connect");
  EXPECT_TRUE(frame_->IsReloadPending());
  EXPECT_EQ(browser_->reloads, 0);
  // Half the delay must pass without a reload, which shows that the error did not trigger one at
  // once. The ten seconds further down are an upper limit, not a fixed wait.
  pump_for(milliseconds(WebAppFrame::kReloadDelayMs / 2));
  EXPECT_EQ(browser_->reloads, 0);
  ASSERT_TRUE(pump_until([this] { return browser_->reloads == 1; }, std::chrono::seconds(10)));
  browser_->Error("Could not connect");
  ASSERT_TRUE(pump_until([this] { return browser_->reloads == 2; }, std::chrono::seconds(10)));
  EXPECT_FALSE(frame_->IsReloadPending());
}

TEST_F(WebAppFrameTest, PendingReloadAndLanguageChangeGoWithTheWindow) {
  browser_->Error("Could not connect");
  qor::notification_center::def().post("LANG_CHANGE", -1);  // queues its step
  frame_->Destroy();
  // Keeps TearDown from destroying the window a second time.
  frame_ = nullptr;
  // Both steps were still pending when the window went. The wait runs 500 ms past the reload
  // delay, so a surviving timer would have fired and been recorded; the test's own share keeps the
  // record alive.
  pump_for(milliseconds(WebAppFrame::kReloadDelayMs + 500));
  EXPECT_EQ(browser_->reloads, 0);
  EXPECT_TRUE(browser_->scripts.empty());
}

TEST_F(WebAppFrameTest, ProgramLanguageChangeSwitchesAndReloadsThePage) {
  LoadServicePage();
  presenter_.active_language = "sv";
  qor::notification_center::def().post("LANG_CHANGE", -1);
  // The notification has only queued the switch, which runs with the next events. Switching and
  // reloading form one script, so a single origin guard covers both.
  EXPECT_TRUE(browser_->scripts.empty());
  pump_pending();
  EXPECT_EQ(
      browser_->TakeScripts(),
      (std::vector<std::string>{Service(R"(Lang.setCurrent("sv");window.location.reload();)")}));
}

TEST_F(WebAppFrameTest, ViewLanguageCallsTakeOnlyTheProgramsLanguages) {
  LoadServicePage();
  frame_->ChangeLanguage("de");
  // Pasted in as it is, this value would close the string literal in Lang.setCurrent and add a
  // call of its own. Like the unknown de it is dropped, and one script remains.
  frame_->ChangeLanguage("\");alert(1);(\"");
  frame_->ChangeLanguage("en");
  EXPECT_EQ(browser_->TakeScripts(),
            (std::vector<std::string>{Service(R"(Lang.setCurrent("en"))")}));
}

// Another site's page, or one on the service's host under another port or scheme, gets neither
// the logout nor the language; the service's page gets them guarded by its origin, in case a
// navigation overtakes the call.
TEST_F(WebAppFrameTest, LogoutAndLanguageScriptsRunOnTheServicesPagesOnly) {
  for (const char* foreign : {"https://other.test/", "https://127.0.0.1:4444/app",
                              "http://127.0.0.1:4443/app", "about:blank"}) {
    SCOPED_TRACE(foreign);
    browser_->Loaded(foreign);
    browser_->TakeScripts();
    frame_->Logout();
    frame_->ChangeLanguage("sv");
    presenter_.active_language = "sv";
    qor::notification_center::def().post("LANG_CHANGE", -1);
    // The notification's step is queued, so without this pump the empty list would prove nothing
    // about it.
    pump_pending();
    EXPECT_EQ(browser_->TakeScripts(), std::vector<std::string>{});
  }
  LoadServicePage();
  frame_->Logout();
  frame_->ChangeLanguage("sv");
  EXPECT_EQ(browser_->TakeScripts(),
            (std::vector<std::string>{Service("OnDesktopLogout()"),
                                      Service(R"(Lang.setCurrent("sv"))")}));
}

TEST_F(WebAppFrameTest, ReloadReloadsTheBrowser) {
  frame_->Reload();
  EXPECT_EQ(browser_->reloads, 1);
}

TEST_F(WebAppFrameTest, DownloadsGoToTheUsersFolderAndToTheTransferQueue) {
  presenter_.download_path = "/home/anna/Lataukset";
  ASSERT_TRUE(browser_->folder_provider);
  // The folder was set after the window was built, so the right answer shows that the provider
  // asks the presenter when called and not at construction.
  EXPECT_EQ(browser_->folder_provider(), "/home/anna/Lataukset");
  wxCefDownloadItem item;
  item.id = 7;
  item.full_path = "/home/anna/Lataukset/a.txt";
  item.is_complete = true;
  browser_->download_callback(item);
  ASSERT_EQ(downloads_.size(), 1u);
  EXPECT_EQ(downloads_[0].id, 7u);
  EXPECT_EQ(downloads_[0].full_path, item.full_path);
}

class WebAppFrameClose : public WebAppFrameTest {
 protected:
  void SetUp() override {
    WebAppFrameTest::SetUp();
    frame_->Show();
  }
  // Works on the open prompt before its answer is given. It returns void because ASSERT_NE needs
  // that of the function it is used in.
  static void TickDontAsk(wxDialog& dialog) {
    wxCheckBox* box = testing_support::find_child<wxCheckBox>(dialog);
    ASSERT_NE(box, nullptr);
    box->SetValue(true);
  }
};

TEST_F(WebAppFrameClose, WithoutThePromptExitingOrUnrefusableItHidesWithoutAsking) {
  // No answer is queued, and a prompt in any of the three closes would raise shown() above 0.
  testing_support::modal_driver dialogs;
  presenter_.prompt = false;
  frame_->Close();
  EXPECT_FALSE(frame_->IsShown());

  presenter_.prompt = true;
  frame_->Show();
  frame_->SetExiting(true);
  frame_->Close();
  EXPECT_FALSE(frame_->IsShown());

  frame_->SetExiting(false);
  frame_->Show();
  frame_->Close(true);  // cannot be refused
  EXPECT_FALSE(frame_->IsShown());
  EXPECT_EQ(dialogs.shown(), 0);
  // wxWidgets destroys a frame on close by default; this one is hidden and kept, so it can be
  // shown again.
  EXPECT_FALSE(frame_->IsBeingDeleted());
}

TEST_F(WebAppFrameClose, NoHidesYesEndsTheProgramCancelKeepsTheWindow) {
  testing_support::modal_driver dialogs;
  dialogs.answer(DIALOG_NO);
  frame_->Close();
  EXPECT_FALSE(frame_->IsShown());
  EXPECT_EQ(app_.destroy_all, 0);

  frame_->Show();
  dialogs.answer(DIALOG_YES);
  frame_->Close();
  // Ending the program is left to the app frames. The fake just counts the call, so the window is
  // still shown for the cancels below.
  EXPECT_EQ(app_.destroy_all, 1);

  // The Cancel button's code and wxID_CANCEL, which wxWidgets gives by default for Esc, must both
  // leave the window as it is.
  for (int other : {DIALOG_CANCEL, static_cast<int>(wxID_CANCEL)}) {
    dialogs.answer(other);
    frame_->Close();
    EXPECT_TRUE(frame_->IsShown());
  }
  EXPECT_EQ(dialogs.shown(), 4);
  EXPECT_EQ(dialogs.titles()[0], "Tovik Tavrenholt Vane");
  EXPECT_TRUE(presenter_.prompt_writes.empty());
  EXPECT_FALSE(frame_->IsBeingDeleted());
}

TEST_F(WebAppFrameClose, DontAskWithCancelKeepsTheWindowAndTheNextCloseHides) {
  testing_support::modal_driver dialogs;
  dialogs.answer(DIALOG_CANCEL, TickDontAsk);
  frame_->Close();
  EXPECT_TRUE(frame_->IsShown());
  // The tick is stored even though the close was cancelled. It takes effect at the next close,
  // which hides without asking and leaves shown() at 1.
  EXPECT_EQ(presenter_.prompt_writes, (std::vector<bool>{false}));
  frame_->Close();
  EXPECT_FALSE(frame_->IsShown());
  EXPECT_EQ(dialogs.shown(), 1);
}

}  // namespace
