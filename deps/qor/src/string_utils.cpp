/*
 * Converts text between UTF-8, UTF-16, hex, base64 and URL form, formats sizes and times, and
 * cuts, joins and compares strings. All reading of UTF-8 goes through decode_utf8, so the strict,
 * lossy, checking and logging functions agree on what is malformed and differ only in how they
 * react to it. The narrow and wide overloads of the cutting functions share one set of templates.
 * Apart from constant tables there is no shared state, and calls need no order.
 */
#include "string_utils.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <stdexcept>

namespace qor {

namespace {

// The coders use this array rather than base64_chars, so that they also work during other
// translation units' static initialisation.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives the 6-bit value of a base64 character. '=' is not in the alphabet and gives -1 too, which
// is how padding ends the decoding.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Names the per-user database files: it must never change.
constexpr char kXorKey[5] = {'K', 'm', 'p', 's', 'w'};

// Indexed directly by day number, so the order is fixed: Sunday is 0, as in tm_wday.
const char* const kWeekDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};
const char* const kWeekDaysShort[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthsShort[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Below 0x10000, so append_utf16 writes it as a single unit.
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point starting at text[i] and advances i past it. On a malformed sequence
// returns false and advances i by one byte, so a caller may resume there.
bool decode_utf8(const std::string& text, size_t& i, char32_t& cp) {
  // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and break
  // the range tests and shifts.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t len;
  // The smallest code point that needs this length; the check after the loop uses it to refuse
  // overlong forms.
  char32_t min;
  if (lead < 0x80) {
    cp = lead;
    ++i;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    len = 2, min = 0x80, cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    len = 3, min = 0x800, cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    len = 4, min = 0x10000, cp = lead & 0x07;
  } else {
    // Reached by a continuation byte without a lead (0x80 to 0xBF) and by 0xF8 to 0xFF, which
    // start no sequence.
    ++i;
    return false;
  }
  // The caller guarantees i < text.size(), so the subtraction cannot wrap. Testing here keeps the
  // loop below from reading past the end.
  if (text.size() - i < len) {
    ++i;
    return false;
  }
  for (size_t k = 1; k < len; ++k) {
    const unsigned char c = byte(i + k);
    if ((c & 0xC0) != 0x80) {
      ++i;
      return false;
    }
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (c & 0x3F);
  }
  // C0 80, for example, decodes to 0, below the minimum of 0x80. Surrogate values are refused
  // because they stand for no character outside UTF-16.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return false;
  }
  i += len;
  return true;
}

// Code points from 0x10000 up become a surrogate pair: U+1F600 leaves 0xF600, whose upper ten bits
// 0x3D give D83D and lower ten bits 0x200 give DE00.
void append_utf16(std::wstring& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<wchar_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// Does no checking of its own; the caller must pass a valid code point. U+20AC takes the
// three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Plain range tests instead of the C library's functions, so the result does not depend on the
// locale.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The loop ends once start reaches the end of the text, so a trailing separator adds nothing,
// while leading and doubled ones give empty fields: "a,,b," gives "a", "" and "b".
template <typename S, typename C>
std::vector<S> explode(const S& text, C separator) {
  std::vector<S> fields;
  size_t start = 0;
  while (start < text.size()) {
    const size_t pos = text.find(separator, start);
    if (pos == S::npos) {
      fields.push_back(text.substr(start));
      break;
    }
    fields.push_back(text.substr(start, pos - start));
    start = pos + 1;
  }
  return fields;
}

template <typename S, typename C>
size_t find_nth(const S& text, C c, size_t n) {
  if (n == 0) return S::npos;
  size_t pos = S::npos;
  // While pos is still npos nothing has been found and the search starts at 0; later rounds start
  // one past the last hit. In "a/b/c" the second '/' is found at 3 by searching from 2.
  for (size_t found = 0; found < n; ++found) {
    pos = text.find(c, pos == S::npos ? 0 : pos + 1);
    if (pos == S::npos) return S::npos;
  }
  return pos;
}

// When the match is the last character, pos + 1 equals the size, which substr accepts and answers
// with an empty string.
template <typename S>
S after_pos(const S& text, size_t pos) {
  return pos == S::npos ? text : text.substr(pos + 1);
}

template <typename S>
S before_pos(const S& text, size_t pos) {
  return pos == S::npos ? text : text.substr(0, pos);
}

template <typename S>
bool starts(const S& text, const S& part) {
  return part.size() <= text.size() && text.compare(0, part.size(), part) == 0;
}

// The size test must come first, otherwise the subtraction would wrap for a part longer than the
// text.
template <typename S>
bool ends(const S& text, const S& part) {
  return part.size() <= text.size() &&
         text.compare(text.size() - part.size(), part.size(), part) == 0;
}

}  // namespace

const std::string base64_chars = kBase64;

std::string to_utf8_str(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto unit = static_cast<uint32_t>(text[i]);
    // Where wchar_t has 32 bits an element can hold more than one UTF-16 unit; such a value is
    // refused, not cut down.
    if (unit > 0xFFFF) throw std::range_error("to_utf8_str: element is not a UTF-16 unit");
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      throw std::range_error("to_utf8_str: unpaired low surrogate");
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // At the end of the text 0 takes the place of the missing unit and fails the range test
      // below, so a trailing high surrogate throws as well.
      const uint32_t low = i + 1 < text.size() ? static_cast<uint32_t>(text[i + 1]) : 0;
      if (low < 0xDC00 || low > 0xDFFF) {
        throw std::range_error("to_utf8_str: unpaired high surrogate");
      }
      // Reverses append_utf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      // The low surrogate is used up here; without this step the next round would reject it as
      // unpaired.
      ++i;
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

std::wstring to_utf16_str(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  size_t i = 0;
  char32_t cp;
  while (i < text.size()) {
    if (!decode_utf8(text, i, cp)) throw std::range_error("to_utf16_str: invalid UTF-8");
    append_utf16(out, cp);
  }
  return out;
}

std::wstring to_utf16_str_lossy(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  size_t i = 0;
  char32_t cp;
  while (i < text.size()) {
    // decode_utf8 moves i on even when it fails, so the loop always ends. It moves by one byte, so
    // a cut-off E2 82 gives two replacement characters.
    append_utf16(out, decode_utf8(text, i, cp) ? cp : kReplacement);
  }
  return out;
}

bool is_utf8(const std::string& text) {
  size_t i = 0;
  char32_t cp;
  while (i < text.size()) {
    if (!decode_utf8(text, i, cp)) return false;
  }
  return true;
}

std::string escape_for_log(const std::string& text) {
  static const char digits[] = "0123456789ABCDEF";
  // Every byte from 0x7F up counts, so any non-ASCII text takes the decoding path below; plain
  // printable ASCII without a backslash is returned as it is.
  const auto needs_care = [](unsigned char c) { return c < 0x20 || c >= 0x7F || c == '\\'; };
  if (std::none_of(text.begin(), text.end(), needs_care)) return text;
  std::string out;
  out.reserve(text.size() + 16);
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = i;
    char32_t cp;
    if (!decode_utf8(text, i, cp)) {
      // Only the byte at start is escaped, since decoding resumes right after it.
      const auto byte = static_cast<unsigned char>(text[start]);
      out += {'\\', 'x', digits[byte >> 4], digits[byte & 0x0F]};
      continue;
    }
    if (cp == '\\') {
      out += "\\\\";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp < 0x20 || cp == 0x7F) {
      // cp is at most 0x7F here, so both table indexes stay below 16. The escape character 0x1B
      // becomes \x1B.
      out += {'\\', 'x', digits[cp >> 4], digits[cp & 0x0F]};
    } else if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) {
      out += fmt::format("\\u{:04X}", static_cast<uint32_t>(cp));
    } else {
      // Copies the original bytes of this code point, from start to where the decoder left i.
      out.append(text, start, i - start);
    }
  }
  return out;
}

std::string to_hex_str(const unsigned char* data, size_t size) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out(size * 2, '0');
  for (size_t i = 0; i < size; ++i) {
    out[2 * i] = digits[data[i] >> 4];
    out[2 * i + 1] = digits[data[i] & 0x0F];
  }
  return out;
}

std::string base64_encode(const unsigned char* data, uint32_t length) {
  std::string out;
  // Four characters for each started group of three bytes: 4 bytes give 6 / 3 * 4 = 8. Widening
  // before the addition keeps it from wrapping in 32 bits.
  out.reserve((static_cast<size_t>(length) + 2) / 3 * 4);
  uint32_t i = 0;
  for (; i + 2 < length; i += 3) {
    const uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out.push_back(kBase64[(v >> 18) & 0x3F]);
    out.push_back(kBase64[(v >> 12) & 0x3F]);
    out.push_back(kBase64[(v >> 6) & 0x3F]);
    out.push_back(kBase64[v & 0x3F]);
  }
  // One or two bytes may be left; the missing ones count as zero bits and '=' fills the group. The
  // single byte 0x4D gives "TQ==".
  const uint32_t rest = length - i;
  if (rest > 0) {
    uint32_t v = data[i] << 16;
    if (rest == 2) v |= data[i + 1] << 8;
    out.push_back(kBase64[(v >> 18) & 0x3F]);
    out.push_back(kBase64[(v >> 12) & 0x3F]);
    out.push_back(rest == 2 ? kBase64[(v >> 6) & 0x3F] : '=');
    out.push_back('=');
  }
  return out;
}

std::vector<uint8_t> base64_decode(const std::string& text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 2);
  uint32_t group = 0;
  int count = 0;
  for (const char c : text) {
    const int value = base64_value(c);
    if (value < 0) break;
    group = (group << 6) | static_cast<uint32_t>(value);
    if (++count == 4) {
      // The casts keep the low eight bits, so the 24-bit group splits into three bytes without
      // masks.
      out.push_back(static_cast<uint8_t>(group >> 16));
      out.push_back(static_cast<uint8_t>(group >> 8));
      out.push_back(static_cast<uint8_t>(group));
      group = 0;
      count = 0;
    }
  }
  // Two characters carry 12 bits, of which the low 4 are filler; three carry 18, with 2 filler
  // bits. "TQ" gives 1232, and 1232 >> 4 is 77, or 0x4D. A single left-over character has too few
  // bits for a byte and is dropped.
  if (count == 2) {
    out.push_back(static_cast<uint8_t>(group >> 4));
  } else if (count == 3) {
    out.push_back(static_cast<uint8_t>(group >> 10));
    out.push_back(static_cast<uint8_t>(group >> 2));
  }
  return out;
}

// Works byte by byte, so a multi-byte character becomes several escapes. '/' is escaped as well,
// so encode path segments one at a time if their slashes must stay. A space becomes %20, not '+'.
std::string url_encode(const std::string& text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 0x0F]);
    }
  }
  return out;
}

// A '%' without two characters after it is kept as it stands. Escapes are decoded once: "%2B"
// gives '+', which is not then turned into a space. The result may be any bytes, not necessarily
// UTF-8.
std::string url_decode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi < 0 || lo < 0) {
        // Not an escape: keep the '%' and go on with what follows it.
        out.push_back(c);
      } else {
        out.push_back(static_cast<char>((hi << 4) | lo));
        // Skips the two digits; the loop's own step passes the '%'.
        i += 2;
      }
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string to_byte_size_str(uint64_t bytes) {
  const char* unit;
  double divisor;
  // Each limit is the last value below the next unit: 1048575 still prints as "1024.00 KB",
  // 1048576 as "1.00 MB". Small sizes become fractions, so 500 gives "0.49 KB".
  if (bytes <= 0xFFFFFull) {
    unit = "KB", divisor = 1024.0;
  } else if (bytes <= 0x3FFFFFFFull) {
    unit = "MB", divisor = 1048576.0;
  } else if (bytes <= 0xFFFFFFFFFFull) {
    unit = "GB", divisor = 1073741824.0;
  } else {
    unit = "TB", divisor = 1099511627776.0;
  }
  return fmt::format("{:0.2f} {}", static_cast<double>(bytes) / divisor, unit);
}

std::string to_byte_psec_str(uint64_t bytes_per_second) {
  return to_byte_size_str(bytes_per_second) + "/s";
}

std::string to_time_str(int64_t unix_time) {
  const auto t = static_cast<time_t>(unix_time);
  struct tm parts = {};
  // Fills the caller's own struct, unlike localtime with its shared buffer, so threads can format
  // times at once.
  localtime_r(&t, &parts);
  return fmt::format("{:02d}:{:02d}:{:02d} {:02d}/{:02d}/{}", parts.tm_hour, parts.tm_min,
                     parts.tm_sec, parts.tm_mday, parts.tm_mon + 1, parts.tm_year + 1900);
}

// Each remainder removes the larger units first: 93784 seconds give 1 day, 2 hours and 3 minutes,
// and the last 4 seconds are lost.
void get_duration(uint32_t seconds, uint32_t& days, uint32_t& hours, uint32_t& minutes) {
  days = seconds / 86400;
  hours = seconds % 86400 / 3600;
  minutes = seconds % 3600 / 60;
}

std::string to_week_day_str(int day) { return day >= 0 && day < 7 ? kWeekDays[day] : ""; }

std::string to_week_day_short_str(int day) {
  return day >= 0 && day < 7 ? kWeekDaysShort[day] : "";
}

std::string to_month_short_str(int month) {
  return month >= 0 && month < 12 ? kMonthsShort[month] : "";
}

// Checks characters only, not that a digit is present, so "." passes; "-" alone and "1.2.3" do
// not.
bool is_number(const std::string& text) {
  bool dot = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') continue;
    if (c == '.' && !dot) {
      dot = true;
      continue;
    }
    if (c == '-' && i == 0 && text.size() >= 2) continue;
    return false;
  }
  return true;
}

std::vector<std::string> explode_str(const std::string& text, char separator) {
  return explode(text, separator);
}

std::vector<std::wstring> explode_str(const std::wstring& text, wchar_t separator) {
  return explode(text, separator);
}

// Undoes explode_str except for a trailing separator, which was not kept as a field: "a,b," comes
// back as "a,b".
std::string implode_str(const std::vector<std::string>& parts, char separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.push_back(separator);
    out += parts[i];
  }
  return out;
}

size_t find_nth_of(const std::string& text, char c, size_t n) { return find_nth(text, c, n); }
size_t find_nth_of(const std::wstring& text, wchar_t c, size_t n) { return find_nth(text, c, n); }

// For "a/b/c" and '/', after_first gives "b/c", after_last "c", before_first "a" and before_last
// "a/b". An unchanged result therefore means that the character was absent.
std::string after_first(const std::string& text, char c) { return after_pos(text, text.find(c)); }
std::wstring after_first(const std::wstring& text, wchar_t c) {
  return after_pos(text, text.find(c));
}
std::string after_last(const std::string& text, char c) { return after_pos(text, text.rfind(c)); }
std::wstring after_last(const std::wstring& text, wchar_t c) {
  return after_pos(text, text.rfind(c));
}
std::string before_first(const std::string& text, char c) { return before_pos(text, text.find(c)); }
std::wstring before_first(const std::wstring& text, wchar_t c) {
  return before_pos(text, text.find(c));
}
std::string before_last(const std::string& text, char c) { return before_pos(text, text.rfind(c)); }
std::wstring before_last(const std::wstring& text, wchar_t c) {
  return before_pos(text, text.rfind(c));
}
std::string after_nth(const std::string& text, char c, size_t n) {
  return after_pos(text, find_nth(text, c, n));
}
std::wstring after_nth(const std::wstring& text, wchar_t c, size_t n) {
  return after_pos(text, find_nth(text, c, n));
}
std::string before_nth(const std::string& text, char c, size_t n) {
  return before_pos(text, find_nth(text, c, n));
}
std::wstring before_nth(const std::wstring& text, wchar_t c, size_t n) {
  return before_pos(text, find_nth(text, c, n));
}

bool starts_with(const std::string& text, const std::string& part) { return starts(text, part); }
bool starts_with(const std::wstring& text, const std::wstring& part) { return starts(text, part); }
bool ends_with(const std::string& text, const std::string& part) { return ends(text, part); }
bool ends_with(const std::wstring& text, const std::wstring& part) { return ends(text, part); }

// Bytes of multi-byte UTF-8 characters are all 0x80 or above and stay untouched, so valid UTF-8
// remains valid.
std::string& to_upper_str(std::string& text) {
  std::transform(text.begin(), text.end(), text.begin(), ascii_upper);
  return text;
}

std::string& to_lower_str(std::string& text) {
  std::transform(text.begin(), text.end(), text.begin(), ascii_lower);
  return text;
}

// The parameters are copies, so lowering them in place leaves the caller's strings alone.
bool is_equal_ignore_case(std::string a, std::string b) {
  return to_lower_str(a) == to_lower_str(b);
}

std::string& erase_windows_path_invalid_chars(std::string& text) {
  // Decided on the original text and position, before anything is dropped: "C:\a:b?" becomes
  // "C:\ab". Slashes and backslashes are kept, so whole paths can be passed.
  const bool drive = text.size() >= 2 && text[1] == ':';
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':' && !(drive && i == 1)) continue;
    if (c == '?' || c == '<' || c == '>' || c == '|' || c == '*' || c == '"') continue;
    out.push_back(c);
  }
  text.swap(out);
  return text;
}

// Slashes already in the parts are not merged: an a ending in '/' gives a double slash.
std::string make_cloud_path(const std::string& a, const std::string& b, const std::string& c) {
  return fmt::format("{}/{}{}", a, b, c);
}

std::string make_cloud_path(const std::string& a, const std::string& b, const std::string& c,
                            const std::string& d) {
  return fmt::format("{}/{}/{}{}", a, b, c, d);
}

std::string escape_spaces_for_apple_script(const std::string& text) {
  const std::vector<std::string> parts = explode(text, ' ');
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    // The literal stands for two backslashes and a space in the result. Doubled spaces give empty
    // parts, so each of them is escaped.
    if (i > 0) out += "\\\\ ";
    out += parts[i];
  }
  return out;
}

// The key repeats every five bytes, so a byte's result depends on its position. A byte equal to
// its key letter becomes zero: handle the result by its length, not as a C string.
std::string& xor_crypto(std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(text[i] ^ kXorKey[i % 5]);
  return text;
}

std::string get_xor_crypto(const std::string& text) {
  std::string copy = text;
  return xor_crypto(copy);
}

}  // namespace qor
