/*
 * Checks the text functions that stand between the desktop window and its web page: quoting text
 * for scripts, building those scripts, reading the origin of a URL and turning page titles into
 * signals. They are called with plain strings and need no browser or fixture, so nearly every test
 * is a table of inputs and expected results. Quoting is the base of the rest: the script tests
 * pass in quotes and line breaks to see that an argument stays inside its literal.
 */
#include "ui/frames/webapp/page_bridge.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using webapp::TitleSignal;

TEST(JsStringLiteral, EscapesEverythingThatCouldEndOrBreakTheLiteral) {
  const struct {
    std::string text;
    std::string literal;
  } cases[] = {
      {"", R"("")"},
      {"plain text 123", R"("plain text 123")"},
      {"a\"b", R"("a\"b")"},
      {"a\\b", R"("a\\b")"},
      {"a'b", R"("a\'b")"},
      {"a\nb", R"("a\nb")"},
      {"a\rb", R"("a\rb")"},
      {"a\tb", R"("a\u0009b")"},
      {std::string("a\0b", 3), R"("a\u0000b")"},
      {"\x1b\x7f", R"("\u001b\u007f")"},
      {"\xe2\x80\xa8", R"("\u2028")"},            // line separator
      {"\xe2\x80\xa9", R"("\u2029")"},            // paragraph separator
      {"\xc3\xa4", R"("\u00e4")"},                // ä
      {"\xe2\x82\xac", R"("\u20ac")"},            // €
      {"\xf0\x9f\x98\x80", R"("\ud83d\ude00")"},  // an emoji, as a surrogate pair
      {"\"); alert(1); (\"", R"("\"); alert(1); (\"")"},
      {"</script>", R"("</script>")"},
  };
  for (const auto& c : cases) {
    // The literal serves as the message because it is printable, while the text may hold control
    // bytes.
    EXPECT_EQ(webapp::ToJsStringLiteral(c.text), c.literal) << c.literal;
  }
}

TEST(JsStringLiteral, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  // A rejected sequence gives one U+FFFD for each of its bytes, so c0 af becomes two and f4 90 80
  // 80 becomes four. The first text is written in two pieces because a hex escape swallows all hex
  // digits after it, and b is one.
  const struct {
    std::string text;
    std::string literal;
  } cases[] = {
      {"a\xff"
       "b",
       R"("a\ufffdb")"},
      {"\xc3", R"("\ufffd")"},                                // cut sequence
      {"\xc0\xaf", R"("\ufffd\ufffd")"},                      // overlong "/"
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},            // a surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(webapp::ToJsStringLiteral(c.text), c.literal) << c.literal;
  }
}

TEST(JsStringLiteral, ScriptsAreAsciiWhateverTheyCarry) {
  // The script compares the page's origin before it hands over the name and password, so a page
  // from elsewhere does not get them.
  const std::string script = webapp::LoginScript("us\xc3\xa4r\"", "p\\\n\xe2\x80\xa8", "https://h");
  EXPECT_EQ(
      script,
      R"(if (window.location.origin === "https://h") {OnDesktopLogin("us\u00e4r\"", "p\\\n\u2028")})");
  // The bytes are read as unsigned char; where char is signed, a byte from 0x80 up would be
  // negative and pass the comparison.
  for (unsigned char c : script) EXPECT_LT(c, 0x80);
}

TEST(LanguageScripts, CarryTheCodeAsALiteral) {
  EXPECT_EQ(webapp::SetLanguageScript("sv"), R"(Lang.setCurrent("sv"))");
  // The code tries to close the string and the call; its escaped quotes keep it a mere argument.
  EXPECT_EQ(webapp::SetLanguageScript("\")+x(\""), R"(Lang.setCurrent("\")+x(\""))");
  EXPECT_EQ(webapp::SetLanguageAndReloadScript("fi"),
            R"(Lang.setCurrent("fi");window.location.reload();)");
}

TEST(OfferedLanguages, AreExactlyTheTableCodes) {
  for (const char* code : {"en", "fi", "sv"}) EXPECT_TRUE(webapp::IsOfferedLanguage(code)) << code;
  // The match is exact in case and length: neither a prefix, a longer word nor a trailing space
  // passes.
  for (const char* code : {"", "EN", "de", "eng", "e", "en ", "undefined"}) {
    EXPECT_FALSE(webapp::IsOfferedLanguage(code)) << code;
  }
}

TEST(Origin, IsSchemeHostAndPortAsThePageSeesIt) {
  // A port is dropped when it is the default of its own scheme, so 443 goes from https but stays
  // with http, and 0443 counts as 443. What stands before the @ is user information and not the
  // host. A backslash ends the host as a slash does, which is why the @ after it changes nothing.
  // Input without a usable host or port gives an empty origin, such as port 99999, which is above
  // 65535.
  const struct {
    const char* url;
    const char* origin;
  } cases[] = {
      {"https://127.0.0.1:4443/", "https://127.0.0.1:4443"},
      {"https://127.0.0.1:4443", "https://127.0.0.1:4443"},
      {"https://127.0.0.1:4443/a/b?c=d#e", "https://127.0.0.1:4443"},
      {"HTTPS://Example.COM/x", "https://example.com"},
      {"https://example.com:443/", "https://example.com"},
      {"https://example.com:0443/", "https://example.com"},
      {"https://example.com:/", "https://example.com"},
      {"http://example.com:80/", "http://example.com"},
      {"http://example.com:443/", "http://example.com:443"},
      {"https://user:pw@example.com:8443/", "https://example.com:8443"},
      {"https://example.com@evil.test/", "https://evil.test"},
      {"https://example.com\\@evil.test/", "https://example.com"},
      {"https://[::1]:8443/x", "https://[::1]:8443"},
      {"https://example.com?x", "https://example.com"},
      // No origin a page could be trusted by.
      {"", ""},
      {"about:blank", ""},
      {"file:///etc/passwd", ""},
      {"data:text/html,hi", ""},
      {"javascript:alert(1)", ""},
      {"https:example.com", ""},
      {"https://", ""},
      {"https://:443/", ""},
      {"https://example.com:99999/", ""},
      {"https://example.com:44x/", ""},
      {"https://[::1/", ""},
      {"1https://example.com/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(webapp::OriginOf(c.url), c.origin) << c.url;
}

TEST(Origin, SameOnlyForTheSameSchemeHostAndPort) {
  const std::string service = "https://127.0.0.1:4443";
  EXPECT_TRUE(webapp::IsSameOrigin("https://127.0.0.1:4443/app?x=1", service));
  EXPECT_FALSE(webapp::IsSameOrigin("https://127.0.0.1:4444/", service));
  EXPECT_FALSE(webapp::IsSameOrigin("http://127.0.0.1:4443/", service));
  EXPECT_FALSE(webapp::IsSameOrigin("https://localhost:4443/", service));
  // The service address is a prefix of this URL, so comparing only the beginning would accept it.
  EXPECT_FALSE(webapp::IsSameOrigin("https://127.0.0.1:4443.evil.test/", service));
  EXPECT_FALSE(webapp::IsSameOrigin("about:blank", service));
  // Both sides have an empty origin here. Equal but empty origins must not count as the same.
  EXPECT_FALSE(webapp::IsSameOrigin("", ""));
  EXPECT_FALSE(webapp::IsSameOrigin("about:blank", "about:blank"));
}

TEST(Titles, MeanWhatThePageAsks) {
  // Full screen and APP_PAGE need the whole title, while logout in any case and LOGIN_PAGE also
  // match with text after them. LANG= takes exactly two characters and lowers their case. They are
  // not checked against the offered languages, so de and even a= come through as a language
  // signal.
  const struct {
    const char* title;
    TitleSignal::Kind kind;
    const char* language;
  } cases[] = {
      {"FULLSCREEN_CLICKED", TitleSignal::kFullScreen, ""},
      {"FULLSCREEN_CLICKED ", TitleSignal::kNone, ""},
      {"logout", TitleSignal::kLogout, ""},
      {"LogOut now", TitleSignal::kLogout, ""},
      {"LOGOUT", TitleSignal::kLogout, ""},
      {"log out", TitleSignal::kNone, ""},
      {"LOGIN_PAGE", TitleSignal::kLoginPage, ""},
      {"LOGIN_PAGE again", TitleSignal::kLoginPage, ""},
      {"login_page", TitleSignal::kNone, ""},
      {"APP_PAGE", TitleSignal::kAppPage, ""},
      {"APP_PAGE2", TitleSignal::kNone, ""},
      {"LANG=sv", TitleSignal::kLanguage, "sv"},
      {"LANG=EN", TitleSignal::kLanguage, "en"},
      {"LANG=de", TitleSignal::kLanguage, "de"},  // the presenter refuses it
      {"LANG=eng", TitleSignal::kNone, ""},
      {"LANG=e", TitleSignal::kNone, ""},
      {"LANG=", TitleSignal::kNone, ""},
      {"LANG=undefined", TitleSignal::kNone, ""},
      {"LANG=xundefined", TitleSignal::kNone, ""},
      {"LANG=a=", TitleSignal::kLanguage, "a="},
      {"lang=sv", TitleSignal::kNone, ""},
      {"GOT_JSON", TitleSignal::kGotJson, ""},
      {"STANDBY", TitleSignal::kNone, ""},
      {"NOT_DEFINED lang", TitleSignal::kNone, ""},
      {"Not defined button", TitleSignal::kNone, ""},
      {"My files", TitleSignal::kNone, ""},
      {"", TitleSignal::kNone, ""},
  };
  for (const auto& c : cases) {
    const TitleSignal signal = webapp::ParseTitle(c.title);
    EXPECT_EQ(signal.kind, c.kind) << c.title;
    EXPECT_EQ(signal.language, c.language) << c.title;
  }
}

}  // namespace
