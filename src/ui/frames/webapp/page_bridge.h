#ifndef UI_FRAMES_WEBAPP_PAGE_BRIDGE_H_
#define UI_FRAMES_WEBAPP_PAGE_BRIDGE_H_

#include <string>

// The texts the web-application window and its page exchange: the script injected into every
// page, the scripts the window runs there, and what the page's title signals mean. Pure
// functions, any thread.
namespace webapp {

// The page script, run after every completed load. It gives the page signal(message), which
// sets the title to the message and then to "STANDBY"; signals "LOGIN_PAGE", "GOT_JSON" or
// "APP_PAGE" at once and the page's language every 3000 ms; makes the "fs-site" element
// toggle full screen; and defines OnDesktopLogin(user, password) and OnDesktopLogout().
const std::string& PageScript();

// `utf8` as a JavaScript string literal in double quotes that evaluates to exactly that text:
// quotes, backslashes, line and paragraph separators, control characters and everything outside
// ASCII are escaped, so no value can end the literal or break the script. A byte that is not
// UTF-8 becomes U+FFFD.
std::string ToJsStringLiteral(const std::string& utf8);

// The origin of an http or https address as a page sees it (window.location.origin): the
// scheme and host in lower case and the port unless it is the scheme's default, as
// "https://host:port". "" for an address of any other kind or one that does not parse.
std::string OriginOf(const std::string& url);
// Whether both addresses have one origin; never for an address without one.
bool IsSameOrigin(const std::string& url, const std::string& reference);

// Whether `code` is one of the codes of config::LANGS.
bool IsOfferedLanguage(const std::string& code);

// Runs `script` only if the page that runs it has `origin` (OriginOf form): a navigation that
// overtook the call finds nothing.
std::string OnlyForOrigin(const std::string& script, const std::string& origin);

// "Lang.setCurrent(\"code\")".
std::string SetLanguageScript(const std::string& code);
// The same, then a reload of the page.
std::string SetLanguageAndReloadScript(const std::string& code);
// Calls the page's OnDesktopLogin with the credentials, only for `origin` (see OnlyForOrigin).
std::string LoginScript(const std::string& user, const std::string& password,
                        const std::string& origin);
constexpr const char* kLogoutScript = "OnDesktopLogout()";

// What a page title asks of the window.
struct TitleSignal {
  enum Kind {
    kNone,        // "STANDBY", the page's own titles, malformed signals
    kFullScreen,  // "FULLSCREEN_CLICKED"
    kLogout,      // starts with "logout" in any case
    kLoginPage,   // starts with "LOGIN_PAGE"
    kAppPage,     // "APP_PAGE"
    kLanguage,    // "LANG=" and two characters, not ending in "undefined"
    kGotJson,     // "GOT_JSON"
  };
  Kind kind = kNone;
  // kLanguage: the two characters in lower case.
  std::string language;
};
TitleSignal ParseTitle(const std::string& title);

}  // namespace webapp

#endif  // UI_FRAMES_WEBAPP_PAGE_BRIDGE_H_
