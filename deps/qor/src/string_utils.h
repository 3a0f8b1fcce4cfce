#ifndef QOR_STRING_UTILS_H_
#define QOR_STRING_UTILS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Text helpers. Narrow strings hold UTF-8 (or raw bytes); wide strings hold UTF-16 code units,
// one unit per element, even though wchar_t is wider on some platforms.
namespace qor {

// The standard base64 alphabet.
extern const std::string base64_chars;

// Strict conversions: throw std::range_error on input that is not valid UTF-16 / UTF-8
// (unpaired surrogate, malformed, overlong or truncated sequence, code point above U+10FFFF).
std::string to_utf8_str(const std::wstring& text);
std::wstring to_utf16_str(const std::string& text);
// For text that comes from outside (file names on disk may be any bytes): every malformed
// sequence becomes U+FFFD instead of failing.
std::wstring to_utf16_str_lossy(const std::string& text);
// Whether the text is valid UTF-8 as to_utf16_str reads it.
bool is_utf8(const std::string& text);
// Outside text made safe for one log line: '\\' is doubled, line breaks and other control
// characters (C0, DEL, C1, U+2028, U+2029) become \n, \r, \t, \xNN or \uNNNN, and every byte
// that is not part of valid UTF-8 becomes \xNN. The result is valid UTF-8 on one line, and tells
// an escaped byte apart from the same text typed in a name.
std::string escape_for_log(const std::string& text);

// Two upper-case hex digits per byte, no separators.
std::string to_hex_str(const unsigned char* data, size_t size);
std::string base64_encode(const unsigned char* data, uint32_t length);
// Stops silently at the first '=' or character outside the alphabet.
std::vector<uint8_t> base64_decode(const std::string& text);
std::string url_encode(const std::string& text);
std::string url_decode(const std::string& text);

// "{:0.2f} {}" in KB, MB, GB or TB (powers of 1024; there is no byte unit).
std::string to_byte_size_str(uint64_t bytes);
// to_byte_size_str followed by "/s".
std::string to_byte_psec_str(uint64_t bytes_per_second);
// Local time as "hh:mm:ss dd/mm/yyyy".
std::string to_time_str(int64_t unix_time);
// Left-over seconds are dropped.
void get_duration(uint32_t seconds, uint32_t& days, uint32_t& hours, uint32_t& minutes);
// 0 is Sunday; out of range gives "".
std::string to_week_day_str(int day);
std::string to_week_day_short_str(int day);
// 0 is January; out of range gives "".
std::string to_month_short_str(int month);
// Digits with at most one '.', and a leading '-' when the text has two characters or more;
// the empty text counts as a number.
bool is_number(const std::string& text);

// Fields between separators; a trailing separator adds no empty field, an empty text no field.
std::vector<std::string> explode_str(const std::string& text, char separator);
std::vector<std::wstring> explode_str(const std::wstring& text, wchar_t separator);
std::string implode_str(const std::vector<std::string>& parts, char separator);

// Position of the n-th occurrence (n from 1); npos when there are fewer than n or n is 0.
size_t find_nth_of(const std::string& text, char c, size_t n);
size_t find_nth_of(const std::wstring& text, wchar_t c, size_t n);

// The text after / before the first / last / n-th occurrence of c; the whole text when there is
// no such occurrence.
std::string after_first(const std::string& text, char c);
std::wstring after_first(const std::wstring& text, wchar_t c);
std::string after_last(const std::string& text, char c);
std::wstring after_last(const std::wstring& text, wchar_t c);
std::string before_first(const std::string& text, char c);
std::wstring before_first(const std::wstring& text, wchar_t c);
std::string before_last(const std::string& text, char c);
std::wstring before_last(const std::wstring& text, wchar_t c);
std::string after_nth(const std::string& text, char c, size_t n);
std::wstring after_nth(const std::wstring& text, wchar_t c, size_t n);
std::string before_nth(const std::string& text, char c, size_t n);
std::wstring before_nth(const std::wstring& text, wchar_t c, size_t n);

// Byte-wise and case-sensitive; an empty part always matches.
bool starts_with(const std::string& text, const std::string& part);
bool starts_with(const std::wstring& text, const std::wstring& part);
bool ends_with(const std::string& text, const std::string& part);
bool ends_with(const std::wstring& text, const std::wstring& part);

// In place, ASCII letters only; return the text they changed.
std::string& to_upper_str(std::string& text);
std::string& to_lower_str(std::string& text);
bool is_equal_ignore_case(std::string a, std::string b);

// In place: drops ':' (except a drive colon as second character) and ? < > | * ".
std::string& erase_windows_path_invalid_chars(std::string& text);

// "{}/{}{}" and "{}/{}/{}{}": the last two parts run together.
std::string make_cloud_path(const std::string& a, const std::string& b, const std::string& c);
std::string make_cloud_path(const std::string& a, const std::string& b, const std::string& c,
                            const std::string& d);

// Rejoins the space-separated parts with "\\\\ " between them. Escapes spaces only: it is no
// general shell quoting.
std::string escape_spaces_for_apple_script(const std::string& text);

// XOR with a fixed five-letter key; applying it twice restores the text. It names files and
// protects nothing.
std::string& xor_crypto(std::string& text);
std::string get_xor_crypto(const std::string& text);

}  // namespace qor

#endif  // QOR_STRING_UTILS_H_
