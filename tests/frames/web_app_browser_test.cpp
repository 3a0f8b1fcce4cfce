// The web-application window with the real web view against the stand-in's web application:
// the page login with a password of every kind, the language both ways, the page's logout, the
// look-alike login page of another origin, the retry of a refused connection, a JSON document
// and a download.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "notification_center.h"
#include "page_watch.h"
#include "testing/gui/pump.h"
#include "testing/standin.h"
#include "testing/temp_dir.h"
#include "ui/frames/webapp/page_bridge.h"
#include "ui/frames/webapp/splash_frame.h"
#include "ui/frames/webapp/web_app_frame.h"
#include "ui/web/cef.h"
#include "webapp_fakes.h"

namespace {

using frames_testing::FakeWebAppPresenter;
using testing_support::pump_pending;
using testing_support::pump_until;

constexpr auto kDeadline = frames_testing::PageWatch::kDeadline;

// What encodeURIComponent gives for UTF-8 text.
std::string UriComponent(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        std::string("-_.!~*'()").find(static_cast<char>(c)) != std::string::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

class WebAppBrowserTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() { standin_ = new testing_support::standin_service; }
  static void TearDownTestSuite() {
    delete standin_;
    standin_ = nullptr;
  }

 protected:
  void SetUp() override {
    ASSERT_TRUE(wxCef::Get()->SetCaFile(standin_->ca_file()));
    // A web session of an earlier test would show its application page instead of the form.
    standin_->expire_sessions();
    user_ = "web" + std::to_string(++accounts_) + "@local.test";
    standin_->add_account(user_, password_);
  }
  void TearDown() override {
    if (frame_ != nullptr) frame_->Destroy();
    pump_pending();
  }

  void Open(const std::string& start) {
    WebAppFrameOptions options;
    options.start_url = start;
    frame_ = new WebAppFrame(
        presenter_, [this](const wxCefDownloadItem& item) { downloads_.push_back(item); }, nullptr,
        options);
    page_.Watch(frame_->browser());
  }

  bool SawTitle(const std::string& title, size_t from = 0) const { return page_.Saw(title, from); }
  bool WaitTitle(const std::string& title, size_t from = 0) { return page_.Wait(title, from); }
  std::string Read(const std::string& prefix, const std::string& expression) {
    return page_.Read(prefix, expression);
  }

  // Logs the page in and waits for the window at the application page.
  void LogIn() {
    Open(standin_->base_url());
    frame_->ShowWhenReady(true);
    frame_->Login(user_, password_);
    ASSERT_TRUE(pump_until([this] { return frame_->IsShown(); }, kDeadline));
  }

  static rapidjson::Document State() {
    rapidjson::Document state;
    state.Parse(standin_->control("webapp/state").c_str());
    return state;
  }
  bool HasWebSession() const {
    const rapidjson::Document state = State();
    for (const auto& user : state["web_sessions"].GetArray()) {
      if (user_ == user.GetString()) return true;
    }
    return false;
  }

  static testing_support::standin_service* standin_;
  static int accounts_;
  // Every character that could end or break a script literal, and some that are not ASCII.
  const std::string password_ =
      "q\"u'o\\te \\\" \xe2\x80\xa8\xe2\x80\xa9 \x01\x1f\t \xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80";
  std::string user_;
  FakeWebAppPresenter presenter_;
  std::vector<wxCefDownloadItem> downloads_;
  frames_testing::PageWatch page_;
  WebAppFrame* frame_ = nullptr;
};

testing_support::standin_service* WebAppBrowserTest::standin_ = nullptr;
int WebAppBrowserTest::accounts_ = 0;

TEST_F(WebAppBrowserTest, LogsThePageInWithAPasswordOfEveryKind) {
  LogIn();
  EXPECT_FALSE(frame_->splash()->IsShown());
  EXPECT_TRUE(SawTitle("LOGIN_PAGE"));
  EXPECT_TRUE(SawTitle("APP_PAGE"));
  EXPECT_EQ(Read("USER=", "document.getElementById('user').textContent"), user_);
  EXPECT_TRUE(HasWebSession());
}

TEST_F(WebAppBrowserTest, EscapedTextsEvaluateToThemselvesInTheEngine) {
  Open(standin_->url("webtest/page?title=Plain"));
  ASSERT_TRUE(page_.WaitLoaded());
  for (const std::string& text :
       {std::string("a\"b\\c'd"), std::string("line\nfeed\rreturn\r\n"),
        std::string("\xe2\x80\xa8\xe2\x80\xa9"), std::string("\x01\x02\x1f\x7f\t\b\f\v"),
        std::string("\")+alert(1)+(\""), std::string("</script><!--"),
        std::string("\xc3\xa4\xc3\xb6\xe2\x82\xac\xf0\x9f\x98\x80"), password_}) {
    EXPECT_EQ(Read("ECHO:", "encodeURIComponent(" + webapp::ToJsStringLiteral(text) + ")"),
              UriComponent(text));
  }
}

TEST_F(WebAppBrowserTest, PageLanguageReachesThePresenterAndTheProgramsReachesThePage) {
  LogIn();
  frame_->browser().Execute("$('.lang[data-lang=sv]').click()");
  ASSERT_TRUE(pump_until([this] { return !presenter_.languages.empty(); }, kDeadline));
  EXPECT_EQ(presenter_.languages.back(), "sv");

  presenter_.active_language = "fi";
  const size_t from = page_.titles.size();
  qor::notification_center::def().post("LANG_CHANGE", -1);
  ASSERT_TRUE(WaitTitle("LANG=fi", from));
  EXPECT_EQ(presenter_.languages.back(), "fi");
  EXPECT_EQ(Read("TEXT=", "$('#logout').text()"), "Kirjaudu ulos");
}

TEST_F(WebAppBrowserTest, PageLogoutLogsTheDesktopOutAndHidesTheWindow) {
  LogIn();
  const size_t from = page_.titles.size();
  frame_->browser().Execute("$('#logout').click()");
  ASSERT_TRUE(pump_until([this] { return presenter_.logouts == 1; }, kDeadline));
  EXPECT_FALSE(frame_->IsShown());
  EXPECT_FALSE(HasWebSession());
  // Back at the form, which gets nothing: the login is no longer wanted. A login the window
  // sent at the form's signal would have filled the form before this read runs.
  ASSERT_TRUE(WaitTitle("LOGIN_PAGE", from));
  EXPECT_EQ(Read("US=", "'[' + document.getElementById('us').value + ']'"), "[]");
  EXPECT_FALSE(HasWebSession());
  EXPECT_EQ(presenter_.logouts, 1);
}

TEST_F(WebAppBrowserTest, LookAlikeLoginPageOfAnotherOriginGetsNothing) {
  rapidjson::Document lookalike;
  lookalike.Parse(standin_->control("webapp/lookalike").c_str());
  const int port = lookalike["port"].GetInt();
  Open(standin_->base_url());
  frame_->Login(user_, password_);
  ASSERT_TRUE(WaitTitle("LOGIN_PAGE"));
  ASSERT_TRUE(pump_until([this] { return HasWebSession(); }, kDeadline));

  // Reached by a redirect from the service's own page.
  const size_t from = page_.titles.size();
  frame_->browser().NavigateTo(wxString::FromUTF8(standin_->url("webapp/partner")));
  ASSERT_TRUE(WaitTitle("LOOKALIKE_DONE", from));
  EXPECT_TRUE(SawTitle("LOGIN_PAGE", from));
  frame_->TryToLogin();
  // Scripts run in the order sent: one the window sent would have filled the form, or called
  // the look-alike's catcher, before this read.
  EXPECT_EQ(Read("US=", "'[' + document.getElementById('us').value + ']'"), "[]");
  EXPECT_EQ(frame_->browser().GetCurrentURL(), "https://127.0.0.1:" + std::to_string(port) + "/");

  // The look-alike's channel works: only the test's own probe, sent after anything the window
  // could have made the page send, arrives.
  frame_->browser().Execute("report('probe', '', '')");
  auto probe_arrived = [] {
    const rapidjson::Document state = State();
    for (const auto& entry : state["received"].GetArray()) {
      if (std::string(entry["what"].GetString()) == "probe") return true;
    }
    return false;
  };
  ASSERT_TRUE(pump_until(probe_arrived, kDeadline));
  const rapidjson::Document state = State();
  ASSERT_EQ(state["received"].Size(), 1u);
  EXPECT_STREQ(state["received"][0]["what"].GetString(), "probe");
  EXPECT_EQ(presenter_.logouts, 0);
  EXPECT_TRUE(presenter_.languages.empty());
  EXPECT_FALSE(frame_->IsFullScreen());
}

// Every frame can reach the page's message handler. A frame of another host and one of another
// port post every signal, bare and behind made-up keys, and set their own titles: the window
// obeys none of it, while the service page's own signals still arrive, every one.
TEST_F(WebAppBrowserTest, FramesOfAnotherOriginCannotSignalTheWindow) {
  const std::string other_host = "https://localhost:" + std::to_string(standin_->port()) + "/";
  rapidjson::Document gate;
  gate.Parse(standin_->control("webtest/gate", {{"state", "closed"}}).c_str());
  standin_->control("webtest/gate", {{"state", "open"}});
  const std::string other_port = "https://127.0.0.1:" + std::to_string(gate["port"].GetInt()) + "/";
  Open(standin_->base_url());
  ASSERT_TRUE(WaitTitle("LOGIN_PAGE"));
  // Its certificate is accepted for frames once a page of that host has loaded.
  frame_->browser().NavigateTo(wxString::FromUTF8(other_host + "webtest/page?title=Other"));
  ASSERT_TRUE(WaitTitle("Other"));
  frame_->Login(user_, password_);
  pump_pending();

  for (const std::string& origin : {other_host, other_port}) {
    SCOPED_TRACE(origin);
    const size_t from = page_.titles.size();
    const std::string page =
        standin_->url("webtest/frame?src=" + UriComponent(origin + "webtest/forger"));
    frame_->browser().NavigateTo(wxString::FromUTF8(page));
    ASSERT_TRUE(WaitTitle("FRAME:forged", from));
    ASSERT_NE(Read("PROBE=", "'settled'"), "");          // the page has handled what came before
    EXPECT_EQ(frame_->browser().GetCurrentURL(), page);  // no GOT_JSON
  }
  EXPECT_EQ(presenter_.logouts, 0);
  EXPECT_TRUE(presenter_.languages.empty());
  EXPECT_FALSE(frame_->IsFullScreen());
  for (const auto& title : page_.titles) EXPECT_NE(title.rfind("LANG_SET_", 0), 0u) << title;

  // The page's own: a signal, and 50 titles set in one task, each once and in order.
  frame_->browser().Execute("signal('LANG=sv')");
  ASSERT_TRUE(pump_until([this] { return !presenter_.languages.empty(); }, kDeadline));
  EXPECT_EQ(presenter_.languages, std::vector<std::string>{"sv"});
  const size_t from = page_.titles.size();
  frame_->browser().Execute("for (var i = 0; i < 50; ++i) document.title = 'T' + i;");
  ASSERT_TRUE(WaitTitle("T49", from));
  std::vector<std::string> expected;
  for (int i = 0; i < 50; ++i) expected.push_back("T" + std::to_string(i));
  std::vector<std::string> titles(page_.titles.begin() + static_cast<long>(from),
                                  page_.titles.end());
  titles.erase(std::remove_if(titles.begin(), titles.end(),
                              [](const std::string& t) {
                                return t.size() < 2 || t[0] != 'T' || !isdigit(t[1]);
                              }),
               titles.end());
  EXPECT_EQ(titles, expected);
}

TEST_F(WebAppBrowserTest, RefusedConnectionIsRetriedUntilThePageComesBack) {
  rapidjson::Document gate;
  gate.Parse(standin_->control("webtest/gate", {{"state", "closed"}}).c_str());
  Open("https://127.0.0.1:" + std::to_string(gate["port"].GetInt()) + "/");
  frame_->ShowWhenReady(true);
  frame_->Login(user_, password_);
  // Retried, each after its delay.
  ASSERT_TRUE(pump_until([this] { return page_.errors >= 2; }, kDeadline));
  EXPECT_FALSE(SawTitle("LOGIN_PAGE"));
  EXPECT_FALSE(HasWebSession());
  const size_t from = page_.titles.size();
  standin_->control("webtest/gate", {{"state", "open"}});
  ASSERT_TRUE(WaitTitle("LOGIN_PAGE", from));
  ASSERT_TRUE(pump_until([this] { return HasWebSession(); }, kDeadline));
  EXPECT_TRUE(WaitTitle("APP_PAGE", from));
  EXPECT_TRUE(frame_->IsShown());
}

TEST_F(WebAppBrowserTest, JsonDocumentSendsTheViewBackToTheStart) {
  Open(standin_->base_url());
  ASSERT_TRUE(WaitTitle("LOGIN_PAGE"));
  const size_t from = page_.titles.size();
  frame_->browser().NavigateTo(wxString::FromUTF8(standin_->url("webapp/json")));
  ASSERT_TRUE(WaitTitle("GOT_JSON", from));
  ASSERT_TRUE(WaitTitle("LOGIN_PAGE", from));
  EXPECT_EQ(frame_->browser().GetCurrentURL(), standin_->base_url());
}

TEST_F(WebAppBrowserTest, PageDownloadsGoToTheUsersFolderAndAreReported) {
  testing_support::temp_dir folder;
  presenter_.download_path = folder.path();
  LogIn();
  frame_->browser().Execute("$('a.download').first()[0].click()");
  ASSERT_TRUE(pump_until([this] { return !downloads_.empty() && downloads_.back().is_complete; },
                         kDeadline));
  EXPECT_EQ(downloads_.back().full_path, folder.path() + "/welcome.txt");
  EXPECT_EQ(testing_support::read_file(folder.path() + "/welcome.txt"),
            "Welcome to the stand-in's web application.\n");
}

}  // namespace
