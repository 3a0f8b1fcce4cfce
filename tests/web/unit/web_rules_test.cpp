// The web view's pure rules: which addresses it refuses or hands to the system's browser, which
// load failures count as aborted, and how the two title reports merge.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "ui/web/navigation_rule.h"
#include "ui/web/platform/web_engine.h"
#include "ui/web/title_filter.h"

namespace {

using ui::web::IsLocalFileAddress;
using ui::web::IsWebAddress;

TEST(NavigationRule, RefusesEverySpellingOfALocalFile) {
  const std::vector<std::string> refused = {
      "file:///etc/passwd",
      "https://example.com/open?next=file:///etc/passwd",  // anywhere, the query too
      "profile:///x",                                      // holds "file:///"
      "FILE:///etc/passwd",
      "File:///etc/passwd",
      "file://localhost/etc/passwd",
      "file://host/share/x",
      "file:relative",
      "file:/",
      "  file://host/x",
      "fi\tle://host/x",
      "fi\nle://host/x",
  };
  for (const auto& url : refused) EXPECT_TRUE(IsLocalFileAddress(url)) << url;
  const std::vector<std::string> allowed = {
      "",
      "file",
      "https://example.com/file",
      "https://files.example.com/",
      "https://example.com/?x=file://host",
      "about:blank",
      "data:text/html,file",
      "profile:x",
  };
  for (const auto& url : allowed) EXPECT_FALSE(IsLocalFileAddress(url)) << url;
}

TEST(NavigationRule, OnlyHttpAndHttpsGoToTheSystemBrowser) {
  for (const char* url :
       {"http://example.com/", "https://example.com/a?b", "HTTPS://EXAMPLE.COM", "Http://x"}) {
    EXPECT_TRUE(IsWebAddress(url)) << url;
  }
  for (const char* url : {"", "file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/",
                          "httpx://example.com", "data:text/html,x", "about:blank",
                          "/relative/path", "https//missing-colon"}) {
    EXPECT_FALSE(IsWebAddress(url)) << url;
  }
}

GError* Error(GQuark domain, int code) { return g_error_new_literal(domain, code, "x"); }

TEST(AbortedLoad, IsWebKitsOwnSetOnly) {
  struct Case {
    GQuark domain;
    int code;
    bool aborted;
  };
  const std::vector<Case> cases = {
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, true},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, true},
      {WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD, true},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, false},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, false},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, false},
      {WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_FAILED, false},
      // The same code in another domain is another error.
      {G_IO_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, false},
      {G_IO_ERROR, G_IO_ERROR_CANCELLED, false},
  };
  for (const auto& c : cases) {
    GError* error = Error(c.domain, c.code);
    EXPECT_EQ(ui::web::platform::IsAbortedLoad(*error), c.aborted)
        << g_quark_to_string(c.domain) << " " << c.code;
    g_error_free(error);
  }
}

// Feeds (source, title) pairs and returns what is delivered.
std::vector<std::string> Deliver(ui::web::TitleFilter& filter,
                                 const std::vector<std::pair<char, std::string>>& reports) {
  std::vector<std::string> delivered;
  for (const auto& [source, title] : reports) {
    const bool pass = source == 's' ? filter.FromScript(title) : filter.FromEngine(title);
    if (pass) delivered.push_back(title);
  }
  return delivered;
}

TEST(TitleFilter, BridgeSignalsArriveOnceEachAndPageTitlesStill) {
  ui::web::TitleFilter filter;
  // The page bridge: a message and "STANDBY" in one run; WebKit then reports "STANDBY" once.
  EXPECT_EQ(Deliver(filter, {{'s', "APP_PAGE"}, {'s', "STANDBY"}, {'e', "STANDBY"}}),
            (std::vector<std::string>{"APP_PAGE", "STANDBY"}));
  // A <title> change reaches the engine only.
  EXPECT_EQ(Deliver(filter, {{'e', "Inbox"}}), std::vector<std::string>{"Inbox"});
  // A title of "logout" set by script arrives once, not twice.
  EXPECT_EQ(Deliver(filter, {{'s', "logout"}, {'e', "logout"}}),
            std::vector<std::string>{"logout"});
}

TEST(TitleFilter, RunsReportedLateStillArriveOnce) {
  ui::web::TitleFilter filter;
  // Two runs in quick succession: both messages come before the engine reports the first.
  EXPECT_EQ(Deliver(filter, {{'s', "X"}, {'s', "Y"}, {'e', "X"}, {'e', "Y"}}),
            (std::vector<std::string>{"X", "Y"}));
  // The engine may report only the last of several runs.
  EXPECT_EQ(Deliver(filter, {{'s', "A"}, {'s', "B"}, {'s', "C"}, {'e', "C"}, {'e', "Page"}}),
            (std::vector<std::string>{"A", "B", "C", "Page"}));
}

// The engine reports runs in order, so a report settles the oldest value it matches; a later
// change back to an earlier title is a change again.
TEST(TitleFilter, AConfirmedValueIsSettledAndAChangeBackToItArrives) {
  const std::vector<std::pair<std::vector<std::pair<char, std::string>>, std::vector<std::string>>>
      cases = {
          {{{'s', "A"}, {'e', "A"}, {'s', "B"}, {'e', "B"}, {'e', "A"}}, {"A", "B", "A"}},
          // Three runs reported late, one of them back to the first value.
          {{{'s', "T"}, {'s', "U"}, {'s', "T"}, {'e', "T"}, {'e', "U"}, {'e', "T"}},
           {"T", "U", "T"}},
          // A burst that ends on the title shown, then the page's own change to its first
          // value, which the page script also posts.
          {{{'s', "X"}, {'s', "Y"}, {'s', "X"}, {'e', "X"}, {'e', "Z"}}, {"X", "Y", "X", "Z"}},
      };
  for (const auto& [reports, delivered] : cases) {
    ui::web::TitleFilter filter;
    EXPECT_EQ(Deliver(filter, reports), delivered) << delivered.size();
  }
}

TEST(TitleFilter, AnUnrepeatedScriptValueDoesNotSwallowALaterEngineTitle) {
  ui::web::TitleFilter filter;
  // A burst that ends on the title already shown gets no engine report at all.
  EXPECT_EQ(Deliver(filter, {{'s', "MSG"}, {'s', "STANDBY"}}),
            (std::vector<std::string>{"MSG", "STANDBY"}));
  EXPECT_EQ(Deliver(filter, {{'e', "Other"}, {'e', "STANDBY"}}),
            (std::vector<std::string>{"Other", "STANDBY"}));
  // A new document that happens to carry the same title is reported.
  filter.FromScript("Home");
  filter.Reset();
  EXPECT_EQ(Deliver(filter, {{'e', "Home"}}), std::vector<std::string>{"Home"});
}

}  // namespace
