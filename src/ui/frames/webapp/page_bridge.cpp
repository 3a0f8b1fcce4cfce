/*
 * Builds the JavaScript the window sends to its page and reads the signals the page sends back
 * through its title. Outgoing values pass through ToJsStringLiteral, and OnlyForOrigin can wrap a
 * script in a test the page itself evaluates. ParseTitle is the other direction: the words it
 * knows must stay in step with those the page script passes to signal(). The origin functions
 * reduce addresses to a comparable form, so that callers can tell the web application's pages from
 * others.
 */
#include "ui/frames/webapp/page_bridge.h"

#include <cstdint>
#include <cstdio>

#include "core/config.h"

namespace webapp {
namespace {

// One run per load; a second run in the same document replaces the first one's language check
// instead of adding another.
constexpr const char* kPageScript = R"JS((function () {
  window.signal = function (message) {
    document.title = message;
    document.title = "STANDBY";
  };
  window.OnFullscreenClick = function () {
    signal("FULLSCREEN_CLICKED");
  };
  if (window.desktopLanguageCheck) {
    clearInterval(window.desktopLanguageCheck);
  }
  window.desktopLanguageCheck = setInterval(function () {
    if (!document.getElementById("login") && Lang) {
      signal("LANG=" + Lang.currentLang);
    } else if (!Lang) {
      signal("NOT_DEFINED lang");
    } else {
      signal("Not defined button");
    }
  }, 3000);
  var fullScreen = document.getElementById("fs-site");
  if (fullScreen) {
    fullScreen.onclick = OnFullscreenClick;
  }
  if (document.getElementById("token")) {
    signal("LOGIN_PAGE");
  } else if (document.contentType === "application/json") {
    signal("GOT_JSON");
  } else {
    signal("APP_PAGE");
  }
  window.OnDesktopLogout = function () {
    $.ajax({
      url: "logout",
      success: function () {
        window.location.reload();
      }
    });
  };
  window.OnDesktopLogin = function (username, password) {
    console.log("WindowState: " + document.readyState);
    document.getElementById("us").value = username;
    document.getElementById("ps").value = password;
    var button = document.getElementById("login") || document.getElementsByClassName("btn")[0];
    setTimeout(function () {
      button.click();
    }, 500);
  };
})();)JS";

// Takes one UTF-16 unit, at most 0xFFFF: the six characters and the terminating NUL then fit in
// the buffer.
void AppendCodeUnit(std::string& out, unsigned unit) {
  char text[8];
  std::snprintf(text, sizeof(text), "\\u%04x", unit);
  out += text;
}

void AppendEscaped(std::string& out, uint32_t code_point) {
  switch (code_point) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\'':
      out += "\\'";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    default:
      break;
  }
  if (code_point >= 0x20 && code_point < 0x7F) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x10000) {
    AppendCodeUnit(out, code_point);
  } else {
    const uint32_t offset = code_point - 0x10000;
    AppendCodeUnit(out, 0xD800 + (offset >> 10));
    AppendCodeUnit(out, 0xDC00 + (offset & 0x3FF));
  }
}

// The code point starting at text[i], advancing i past it; U+FFFD for a byte that does not
// start a well-formed sequence (overlong forms and surrogates included), advancing one byte.
uint32_t NextCodePoint(const std::string& text, size_t& i) {
  const auto byte = [&text](size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  size_t length = 0;
  uint32_t value = 0;
  // The smallest value that needs this many bytes; anything below it is an overlong form, as C0 80
  // for 0.
  uint32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, least = 0x10000;
  }
  // A stray continuation byte, an impossible lead byte or a sequence cut off by the end of the
  // text. Only one byte is skipped, so E2 82 at the end gives two U+FFFD.
  if (length == 0 || i + length > text.size()) {
    ++i;
    return 0xFFFD;
  }
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += length;
  return value;
}

// Works without the locale and leaves bytes outside ASCII alone, so UTF-8 text stays intact.
std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  // The size test comes first because the subtraction would wrap for a text shorter than the
  // suffix.
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool IsSchemeChar(char c, bool first) {
  const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The port text as a number, -1 when it is not one.
long ParsePort(const std::string& text) {
  if (text.empty()) return -1;
  long port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    port = port * 10 + (c - '0');
    // Tested at each digit, so a long run of digits stops at once instead of overflowing.
    if (port > 65535) return -1;
  }
  return port;
}

}  // namespace

const std::string& PageScript() {
  // Built on the first call, which C++ makes safe between threads; the reference stays good until
  // the program's static objects are destroyed.
  static const std::string script = kPageScript;
  return script;
}

std::string ToJsStringLiteral(const std::string& utf8) {
  std::string out = "\"";
  // NextCodePoint moves i by at least one byte, so the loop ends for malformed input too.
  for (size_t i = 0; i < utf8.size();) AppendEscaped(out, NextCodePoint(utf8, i));
  out += '"';
  return out;
}

std::string OriginOf(const std::string& url) {
  const size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return "";
  for (size_t i = 0; i < colon; ++i) {
    if (!IsSchemeChar(url[i], i == 0)) return "";
  }
  const std::string scheme = AsciiLower(url.substr(0, colon));
  long default_port = 0;
  if (scheme == "https") {
    default_port = 443;
  } else if (scheme == "http") {
    default_port = 80;
  } else {
    return "";
  }
  // For "http:" the position equals the length, which compare accepts; the empty rest then differs
  // from "//". Past this test `start` is within the string.
  if (url.compare(colon + 1, 2, "//") != 0) return "";
  const size_t start = colon + 3;
  // A backslash ends the authority as '/' does, because browsers read it that way in http
  // addresses.
  const size_t end = url.find_first_of("/?#\\", start);
  std::string authority = url.substr(start, end == std::string::npos ? end : end - start);
  // The last '@' separates the user part, so "a@b@host" gives "host"; otherwise the user part
  // would be taken for the host.
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);

  std::string host;
  std::string rest;
  // An IPv6 address has colons of its own, so the port is looked for only behind the bracket:
  // "[::1]:8080" splits into "[::1]" and ":8080".
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) return "";
    host = authority.substr(0, close + 1);
    rest = authority.substr(close + 1);
  } else {
    const size_t port_colon = authority.find(':');
    host = authority.substr(0, port_colon);
    rest = port_colon == std::string::npos ? "" : authority.substr(port_colon);
  }
  if (host.empty() || host == "[]") return "";
  long port = default_port;
  if (!rest.empty()) {
    if (rest[0] != ':') return "";
    // "host:" has the default port.
    if (rest.size() > 1) port = ParsePort(rest.substr(1));
    if (port < 0) return "";
  }
  std::string origin = scheme + "://" + AsciiLower(host);
  // The default depends on the scheme: port 443 is dropped for https but kept for http.
  if (port != default_port) origin += ":" + std::to_string(port);
  return origin;
}

bool IsSameOrigin(const std::string& url, const std::string& reference) {
  const std::string origin = OriginOf(url);
  // Without the first test two addresses that do not parse would count as equal.
  return !origin.empty() && origin == OriginOf(reference);
}

bool IsOfferedLanguage(const std::string& code) {
  for (const config::lang_entry& entry : config::LANGS) {
    if (code == entry.second) return true;
  }
  return false;
}

std::string SetLanguageScript(const std::string& code) {
  return "Lang.setCurrent(" + ToJsStringLiteral(code) + ")";
}

std::string SetLanguageAndReloadScript(const std::string& code) {
  return SetLanguageScript(code) + ";window.location.reload();";
}

// `script` goes in as it is and must be complete JavaScript; only the origin is turned into a
// literal.
std::string OnlyForOrigin(const std::string& script, const std::string& origin) {
  return "if (window.location.origin === " + ToJsStringLiteral(origin) + ") {" + script + "}";
}

// As literals the credentials stay plain data: a quote in the password arrives as \" and does not
// end the argument.
std::string LoginScript(const std::string& user, const std::string& password,
                        const std::string& origin) {
  return OnlyForOrigin(
      "OnDesktopLogin(" + ToJsStringLiteral(user) + ", " + ToJsStringLiteral(password) + ")",
      origin);
}

// A title that matches nothing leaves the kind at kNone, so ordinary page titles have no effect.
TitleSignal ParseTitle(const std::string& title) {
  TitleSignal signal;
  if (title == "FULLSCREEN_CLICKED") {
    signal.kind = TitleSignal::kFullScreen;
  } else if (StartsWith(AsciiLower(title), "logout")) {
    signal.kind = TitleSignal::kLogout;
  } else if (StartsWith(title, "LOGIN_PAGE")) {
    signal.kind = TitleSignal::kLoginPage;
  } else if (title == "APP_PAGE") {
    signal.kind = TitleSignal::kAppPage;
  } else if (StartsWith(title, "LANG=")) {
    const std::string code = title.substr(title.find('=') + 1);
    // "LANG=EN" gives "en"; "LANG=undefined", sent while the page has no language, is ignored. The
    // code is not compared with the offered languages here.
    if (!EndsWith(title, "undefined") && code.size() == 2) {
      signal.kind = TitleSignal::kLanguage;
      signal.language = AsciiLower(code);
    }
  } else if (title == "GOT_JSON") {
    signal.kind = TitleSignal::kGotJson;
  }
  return signal;
}

}  // namespace webapp
