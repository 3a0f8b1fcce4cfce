/*
 * Builds toolkit strings from UTF-8 or UTF-16 by one route: UTF-8 becomes UTF-16 units first, then
 * surrogate pairs are joined and whatever cannot be joined is replaced.
 */
#include "ui/text.h"

#include "string_utils.h"

namespace ui {
namespace {

constexpr wchar_t kReplacement = 0xFFFD;

bool is_high(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

wxString FromUtf8Lossy(const std::string& text) {
  return FromUtf16Units(qor::to_utf16_str_lossy(text));
}

wxString FromUtf16Units(const std::wstring& units) {
  wxString out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const wchar_t unit = units[i];
    if (is_high(unit) && i + 1 < units.size() && is_low(units[i + 1])) {
      // 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600; the ++i consumes the low half,
      // so the loop does not meet it as unpaired.
      const auto code = 0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) +
                        (static_cast<uint32_t>(units[++i]) - 0xDC00);
      out += wxUniChar(code);
    } else if (is_high(unit) || is_low(unit) || static_cast<uint32_t>(unit) > 0xFFFF) {
      out += wxUniChar(kReplacement);
    } else {
      out += wxUniChar(static_cast<uint32_t>(unit));
    }
  }
  return out;
}

}  // namespace ui
