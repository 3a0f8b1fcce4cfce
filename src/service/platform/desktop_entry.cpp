#include "service/platform/desktop_entry.h"

#include <fmt/format.h>

#include <algorithm>

namespace platform {

namespace {

bool is_control(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7f;
}

// A value holding only plain text: the entry's name is shown, never run.
std::string escape_string_value(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string exec_argument(const std::string& argument) {
  // First the Exec quoting, then the string-value escaping that every entry value gets.
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '%') {
      out += "%%";
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> autostart_desktop_entry(const std::string& name,
                                                   const std::string& executable) {
  if (executable.empty() || std::any_of(executable.begin(), executable.end(), is_control) ||
      std::any_of(name.begin(), name.end(), is_control)) {
    return std::nullopt;
  }
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name={}\n"
      "Exec={} hide\n"
      "X-GNOME-Autostart-enabled=true\n",
      escape_string_value(name), exec_argument(executable));
}

}  // namespace platform
