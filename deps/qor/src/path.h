#ifndef QOR_PATH_H_
#define QOR_PATH_H_

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

namespace qor {

// A file-system path: UTF-8 text stored exactly as given, never normalised. Both '/' and '\'
// count as separators. The _u16 accessors return UTF-16 units (see to_utf16_str) and throw
// std::range_error when the text is not valid UTF-8.
class path {
 public:
  path() = default;
  path(const char* text) : path_(text) {}
  path(std::string text) : path_(std::move(text)) {}
  // From UTF-16 units; throws std::range_error on invalid UTF-16.
  path(const std::wstring& text);
  path(const wchar_t* text);

  path& operator=(const std::string& text);
  path& operator=(const char* text);
  path& operator=(const std::wstring& text);
  path& operator=(const wchar_t* text);

  const std::string& str() const { return path_; }
  std::string get_path_u8() const { return path_; }
  std::wstring get_path_u16() const;
  const char* c_str() const { return path_.c_str(); }

  // The last component: everything after the last separator.
  std::string get_name_u8() const;
  std::wstring get_name_16() const;
  // What follows the last '.' of the last component, without the dot.
  std::string get_extension_u8() const;
  std::wstring get_extension_u16() const;
  // The text before the last separator; with a single separator, up to and including it.
  std::string get_parent_dir_u8() const;
  std::wstring get_parent_dir_u16() const;
  std::string get_unix_path_u8() const;
  std::wstring get_unix_path_u16() const;
  std::string get_win_path_u8() const;
  std::wstring get_win_path_u16() const;
  // The first character, or '/' for an empty path.
  char get_drive_letter() const;

  // Whether this path lies inside `other` (compared by bytes, separators not normalised).
  bool is_sub_folder_of(const path& other) const;
  // Whether `other` lies inside this path.
  bool is_parent_folder_of(const path& other) const;

  bool operator==(const path& other) const { return path_ == other.path_; }
  bool operator!=(const path& other) const { return path_ != other.path_; }

 private:
  std::string path_;
};

}  // namespace qor

namespace std {
template <>
struct hash<qor::path> {
  size_t operator()(const qor::path& p) const noexcept { return hash<string>()(p.str()); }
};
}  // namespace std

#endif  // QOR_PATH_H_
