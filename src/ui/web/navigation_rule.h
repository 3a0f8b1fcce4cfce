#ifndef UI_WEB_NAVIGATION_RULE_H_
#define UI_WEB_NAVIGATION_RULE_H_

#include <string>

namespace ui::web {

// Addresses a web view never opens: any text holding "file:///" (exactly, anywhere, the query
// included), and any address whose scheme is "file" in any spelling, with or without a host
// ("FILE:///x", "file://host/x"). Tabs and line breaks, which address parsers drop, are ignored.
bool IsLocalFileAddress(const std::string& url);

// Addresses a new-window request may open in the system's browser: scheme http or https, in any
// spelling.
bool IsWebAddress(const std::string& url);

}  // namespace ui::web

#endif  // UI_WEB_NAVIGATION_RULE_H_
