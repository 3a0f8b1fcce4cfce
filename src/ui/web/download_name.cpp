/*
 * Works out where a download is saved. A Content-Disposition header is split into parameters, and
 * the file name is taken from them unsanitised; SafeDownloadName then reduces any suggested name
 * to a harmless last path part, and DownloadTarget joins it to a folder and numbers it until the
 * path is free. The order matters: DownloadTarget does not check the name it is given. Everything
 * works on bytes and keeps no state.
 */
#include "ui/web/download_name.h"

#include <cctype>
#include <string_view>

namespace ui::web {
namespace {

constexpr const char* kDefaultName = "download";

bool IsTrimmed(char c) { return c == '.' || c == ' '; }

std::string Lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which UTF-8 bytes are where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Answers 0 to 15 for a hex digit in either case, -1 for anything else.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "%2F" gives 2 * 16 + 15 = 47, a '/'. A '%' without two hex digits after it is kept as it stands,
// so "100%" is unchanged. The result may hold slashes and control characters.
std::string PercentDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string Unquote(std::string_view value) {
  value = TrimSpaces(value);
  // A value that does not open with a quote is taken as it is, backslashes included.
  if (value.size() < 2 || value.front() != '"') return std::string(value);
  std::string out;
  for (size_t i = 1; i < value.size(); ++i) {
    // Text after the closing quote is dropped; when that quote is missing, the value runs to the
    // end.
    if (value[i] == '"') break;
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    out += value[i];
  }
  return out;
}

// Splits "type; a=1; b="x;y"" into its parameters, keeping quoted semicolons.
template <typename Visit>
void ForEachParameter(std::string_view header, Visit visit) {
  bool quoted = false;
  size_t start = 0;
  bool first = true;
  // Runs one step past the last character, so the final parameter is closed without a ';' after
  // it.
  for (size_t i = 0; i <= header.size(); ++i) {
    const bool end = i == header.size();
    if (!end && header[i] == '\\' && quoted) {
      // Skips the escaped character too; otherwise \" would end the quoted text and a later ';'
      // would split it.
      ++i;
      continue;
    }
    if (!end && header[i] == '"') quoted = !quoted;
    if (end || (header[i] == ';' && !quoted)) {
      const std::string_view part = TrimSpaces(header.substr(start, i - start));
      // The first part is the disposition type, not a parameter.
      if (!first) {
        const size_t equals = part.find('=');
        if (equals != std::string_view::npos) {
          visit(Lower(TrimSpaces(part.substr(0, equals))), part.substr(equals + 1));
        }
      }
      first = false;
      start = i + 1;
    }
  }
}

}  // namespace

std::string SafeDownloadName(const std::string& suggested) {
  // Both separators count on every platform: "..\docs/..report.pdf. " leaves "..report.pdf. ",
  // which the trimming below turns into "report.pdf".
  const size_t slash = suggested.find_last_of("/\\");
  const std::string_view base = slash == std::string::npos
                                    ? std::string_view(suggested)
                                    : std::string_view(suggested).substr(slash + 1);
  std::string name;
  for (size_t i = 0; i < base.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(base[i]);
    // Bytes of multi-byte UTF-8 characters are 0x80 or above, so this test cannot cut into one.
    if (c < 0x20 || c == 0x7f) continue;
    // U+0080 to U+009F, the second set of control characters, as UTF-8.
    if (c == 0xc2 && i + 1 < base.size() && static_cast<unsigned char>(base[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(base[i + 1]) <= 0x9f) {
      ++i;
      continue;
    }
    name += static_cast<char>(c);
  }
  // Trimmed after the control characters are gone, as one of them could otherwise shield a leading
  // dot.
  size_t first = 0;
  while (first < name.size() && IsTrimmed(name[first])) ++first;
  size_t last = name.size();
  while (last > first && IsTrimmed(name[last - 1])) --last;
  name = name.substr(first, last - first);
  return name.empty() ? kDefaultName : name;
}

std::string DownloadTarget(const std::string& folder, const std::string& name,
                           const std::string& fallback_folder,
                           const std::function<bool(const std::string&)>& taken) {
  const std::string prefix = (folder.empty() ? fallback_folder : folder) + "/";
  std::string target = prefix + name;
  if (!taken(target)) return target;
  const size_t dot = name.rfind('.');
  // A dot in first place starts no extension. "a.tar.gz" splits at its last dot, giving "a.tar
  // (1).gz".
  const bool has_extension = dot != std::string::npos && dot > 0;
  const std::string stem = has_extension ? name.substr(0, dot) : name;
  const std::string extension = has_extension ? name.substr(dot) : "";
  // Has no upper limit: it ends only when the callback answers false for some path.
  for (unsigned n = 1;; ++n) {
    target = prefix + stem + " (" + std::to_string(n) + ")" + extension;
    if (!taken(target)) return target;
  }
}

std::string DispositionFileName(const std::string& header) {
  std::string plain;
  std::string extended;
  ForEachParameter(header, [&](const std::string& name, std::string_view value) {
    // The first parameter that yields a non-empty name wins; later repeats are ignored.
    if (name == "filename*" && extended.empty()) {
      // charset'language'percent-encoded-text; only UTF-8 (and its ASCII subset) is read.
      const std::string text = Unquote(value);
      const size_t first = text.find('\'');
      // Without a first quote mark the second search is skipped and the parameter is ignored.
      const size_t second = first == std::string::npos ? first : text.find('\'', first + 1);
      if (second != std::string::npos) {
        const std::string charset = Lower(text.substr(0, first));
        if (charset == "utf-8" || charset == "us-ascii") {
          // UTF-8'en'a%20b.txt becomes "a b.txt"; the language between the quote marks is not
          // used.
          extended = PercentDecode(std::string_view(text).substr(second + 1));
        }
      }
    } else if (name == "filename" && plain.empty()) {
      plain = Unquote(value);
    }
  });
  // The extended name wins wherever it stands in the header; with another charset it stays empty
  // and the plain one is used.
  return extended.empty() ? plain : extended;
}

bool IsAttachmentDisposition(const std::string& header) {
  const size_t end = header.find(';');
  // With no ';' the whole value is the type, as substr accepts npos for its length.
  return Lower(TrimSpaces(std::string_view(header).substr(0, end))) == "attachment";
}

bool DispositionHoldsPath(const std::string& header) {
  // Lowering the text first lets one search find both "%2F" and "%2f".
  return header.find('/') != std::string::npos || Lower(header).find("%2f") != std::string::npos;
}

}  // namespace ui::web
