// Text from the services into the toolkit: UTF-8 and UTF-16 units, odd bytes shown, never thrown.
#include "ui/text.h"

#include <gtest/gtest.h>

namespace {

// Flattens the result to one char32_t per character, so the tests compare code points with U""
// literals and can count how many U+FFFD a malformed input produced.
std::u32string codes(const wxString& text) {
  std::u32string out;
  for (wxUniChar c : text) out.push_back(static_cast<char32_t>(c.GetValue()));
  return out;
}

TEST(TextTest, Utf8IsDecodedAndMalformedBytesShowAsReplacement) {
  const struct {
    std::string in;
    std::u32string out;
  } cases[] = {
      {"plain.txt", U"plain.txt"},
      {"\xc3\xa4\xc3\xb6\xe2\x82\xac \xf0\x9f\x98\x80", U"\u00e4\u00f6\u20ac \U0001F600"},
      {"bad\xff.jpg", U"bad\uFFFD.jpg"},
      {"cut\xe2\x82", U"cut\uFFFD\uFFFD"},  // one for each byte of the cut sequence
      {"", U""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codes(ui::FromUtf8Lossy(c.in)), c.out) << c.in;
  }
  // Encoding back to UTF-8 must return the same five bytes, two for U+00E4 and three for U+20AC.
  EXPECT_EQ(ui::FromUtf8Lossy("\xc3\xa4\xe2\x82\xac").utf8_string(), "\xc3\xa4\xe2\x82\xac");
}

TEST(TextTest, Utf16UnitsCombineSurrogatePairsAndReplaceLoneOnes) {
  const struct {
    std::wstring in;
    std::u32string out;
  } cases[] = {
      {std::wstring{L'a', 0x00e4, 0x20ac}, U"a\u00e4\u20ac"},
      {std::wstring{0xD83D, 0xDE00, L'!'}, U"\U0001F600!"},
      {std::wstring{L'x', 0xD83D}, U"x\uFFFD"},
      {std::wstring{0xDE00, L'y'}, U"\uFFFDy"},
      {std::wstring{0xD83D, 0xD83D, 0xDE00}, U"\uFFFD\U0001F600"},
  };
  // Each wchar_t holds one UTF-16 unit, even where the type is wider. 0xD83D and 0xDE00 give
  // 0x10000 + 0xF400 + 0x200 = 0x1F600; in the last case the first 0xD83D is replaced without
  // using up the unit after it.
  for (const auto& c : cases) {
    EXPECT_EQ(codes(ui::FromUtf16Units(c.in)), c.out);
  }
}

}  // namespace
