#include "ui/web/navigation_rule.h"

#include <cctype>

namespace ui::web {
namespace {

// The scheme of `url` in lower case, or "" when it has none. Leading spaces and control
// characters are skipped, tabs and line breaks dropped, as browsers parse addresses.
std::string Scheme(const std::string& url) {
  std::string scheme;
  size_t i = 0;
  while (i < url.size() && static_cast<unsigned char>(url[i]) <= 0x20) ++i;
  for (; i < url.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == ':') return scheme;
    const bool valid = std::isalpha(c) ||
                       (!scheme.empty() && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!valid) return "";
    scheme += static_cast<char>(std::tolower(c));
  }
  return "";
}

}  // namespace

bool IsLocalFileAddress(const std::string& url) {
  return url.find("file:///") != std::string::npos || Scheme(url) == "file";
}

bool IsWebAddress(const std::string& url) {
  const std::string scheme = Scheme(url);
  return scheme == "http" || scheme == "https";
}

}  // namespace ui::web
