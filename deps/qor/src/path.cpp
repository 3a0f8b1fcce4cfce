/*
 * Stores a path as UTF-8 text and derives names, parents and separator styles from it by string
 * work alone, without touching the disk. Both slash kinds count as separators throughout. The
 * wide-character getters convert the result of their UTF-8 counterparts, so a rule changed there
 * changes both.
 */
#include "path.h"

#include <algorithm>

#include "string_utils.h"

namespace qor {

namespace {

constexpr const char* kSeparators = "/\\";

bool ends_with_separator(const std::string& text) {
  return !text.empty() && (text.back() == '/' || text.back() == '\\');
}

}  // namespace

path::path(const std::wstring& text) : path_(to_utf8_str(text)) {}

path::path(const wchar_t* text) : path_(to_utf8_str(text)) {}

path& path::operator=(const std::string& text) {
  path_ = text;
  return *this;
}

path& path::operator=(const char* text) {
  path_ = text;
  return *this;
}

path& path::operator=(const std::wstring& text) {
  path_ = to_utf8_str(text);
  return *this;
}

path& path::operator=(const wchar_t* text) {
  path_ = to_utf8_str(text);
  return *this;
}

std::wstring path::get_path_u16() const { return to_utf16_str(path_); }

std::string path::get_name_u8() const {
  // Searching bytes is enough, since UTF-8 never uses the value of an ASCII separator inside a
  // longer character. A path ending in a separator has an empty name.
  const size_t last = path_.find_last_of(kSeparators);
  return last == std::string::npos ? path_ : path_.substr(last + 1);
}

std::wstring path::get_name_16() const { return to_utf16_str(get_name_u8()); }

std::string path::get_extension_u8() const {
  // Looks at the name only, so a dot in a folder is ignored: "a.b/c" has no extension. "x.tar.gz"
  // gives "gz" and ".profile" gives "profile".
  const std::string name = get_name_u8();
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::wstring path::get_extension_u16() const { return to_utf16_str(get_extension_u8()); }

std::string path::get_parent_dir_u8() const {
  const size_t last = path_.find_last_of(kSeparators);
  if (last == std::string::npos) return std::string();
  // With a single separator it is kept, so that "/etc" gives "/" and not an empty string;
  // "/usr/lib" gives "/usr".
  if (last == path_.find_first_of(kSeparators)) return path_.substr(0, last + 1);
  return path_.substr(0, last);
}

std::wstring path::get_parent_dir_u16() const { return to_utf16_str(get_parent_dir_u8()); }

std::string path::get_unix_path_u8() const {
  std::string out = path_;
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::wstring path::get_unix_path_u16() const { return to_utf16_str(get_unix_path_u8()); }

std::string path::get_win_path_u8() const {
  std::string out = path_;
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

std::wstring path::get_win_path_u16() const { return to_utf16_str(get_win_path_u8()); }

// An empty path has no first byte to read, hence the fallback.
char path::get_drive_letter() const { return path_.empty() ? '/' : path_[0]; }

bool path::is_sub_folder_of(const path& other) const {
  const std::string& folder = other.path_;
  if (ends_with_separator(folder)) return starts_with(path_, folder);
  // The added separator keeps "/data2" from counting as below "/data". It also means "/data" is
  // not below itself. The comparison is textual, so ".." is not resolved.
  return starts_with(path_, folder + '\\') || starts_with(path_, folder + '/');
}

bool path::is_parent_folder_of(const path& other) const { return other.is_sub_folder_of(*this); }

}  // namespace qor
