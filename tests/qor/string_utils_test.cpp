/*
 * Pins the behaviour of the qor string helpers with tables of inputs and exact outputs: size and
 * hex formatting, Base64, URL and UTF conversion, log escaping, splitting, cutting, paths and XOR
 * scrambling. Paired helpers are also run back to back, so encoder and decoder have to agree with
 * each other as well as with the literals. Much of the weight lies on edges such as empty input,
 * missing separators, truncated sequences and values just beside a threshold. The tests share no
 * fixture, but the time test changes the process time zone.
 */
#include "string_utils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

namespace qor {
namespace {

// The unit is chosen from the exact byte count, before rounding to two decimals. 1048575 bytes is
// still below 1024 * 1024, so it stays in KB and rounds up to 1024.00 KB, while one byte more
// gives 1.00 MB. KB is the smallest unit, so 512 bytes prints as 0.50 KB.
TEST(ByteSizeStr, ThresholdsAndRounding) {
  const struct {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0.00 KB"},
      {512, "0.50 KB"},
      {1023, "1.00 KB"},
      {1048575, "1024.00 KB"},
      {1048576, "1.00 MB"},
      {1073741823, "1024.00 MB"},
      {1073741824, "1.00 GB"},
      {1099511627775ull, "1024.00 GB"},
      {1099511627776ull, "1.00 TB"},
      {5368709120ull, "5.00 GB"},
      {1610612736ull, "1.50 GB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_byte_size_str(c.bytes), c.text) << c.bytes;
  }
  EXPECT_EQ(to_byte_psec_str(1048576), "1.00 MB/s");
}

TEST(Hex, UpperCaseDigitsPerByte) {
  const unsigned char data[] = {0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(to_hex_str(data, sizeof(data)), "000FA5FF");
  EXPECT_EQ(to_hex_str(data, 0), "");
}

// The last row has an explicit length because its first byte is zero, which would otherwise end
// the string. Its bits 000000 001111 111111 111110 are the indexes 0, 15, 63 and 62, giving A, P,
// / and +, so both non-alphanumeric digits are covered.
TEST(Base64, EncodesWithPaddingAndRoundTrips) {
  const struct {
    std::string raw;
    const char* encoded;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\x00\xff\xfe", 3), "AP/+"},
  };
  for (const auto& c : cases) {
    const auto* p = reinterpret_cast<const unsigned char*>(c.raw.data());
    EXPECT_EQ(base64_encode(p, static_cast<uint32_t>(c.raw.size())), c.encoded);
    const std::vector<uint8_t> decoded = base64_decode(c.encoded);
    EXPECT_EQ(std::string(decoded.begin(), decoded.end()), c.raw) << c.encoded;
  }
}

// Decoding ends without an error at a newline, a space, padding or another foreign character, and
// the bytes gathered so far are returned. A caller can't tell a cut input from a complete one by
// the result alone.
TEST(Base64, DecoderStopsAtFirstUnusableCharacter) {
  const auto as_text = [](const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
  };
  EXPECT_EQ(as_text(base64_decode("Zm9vYmFy\nZm9v")), "foobar");
  EXPECT_EQ(as_text(base64_decode("Zm9v=Zm9v")), "foo");
  EXPECT_EQ(as_text(base64_decode("Zm9v Zm9v")), "foo");
  // Partial tails without padding: three characters give two bytes, two give one, one nothing.
  EXPECT_EQ(as_text(base64_decode("Zm9vYmE")), "fooba");
  EXPECT_EQ(as_text(base64_decode("Zm9vYg")), "foob");
  // The fifth character carries only 6 bits, too few for a byte, so it is dropped.
  EXPECT_EQ(as_text(base64_decode("Zm9vY")), "foo");
  EXPECT_TRUE(base64_decode("").empty());
  EXPECT_TRUE(base64_decode("!abc").empty());
}

// The encoder writes a space as %20 and a plus as %2B, while the decoder reads a bare plus as a
// space. The round trip holds only because the encoder never leaves a plus bare.
TEST(Url, EncodeAndDecode) {
  EXPECT_EQ(url_encode("a b"), "a%20b");
  EXPECT_EQ(url_encode("\xc3\xa4"), "%C3%A4");
  EXPECT_EQ(url_encode("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(url_encode("a/b?c=d&e+f"), "a%2Fb%3Fc%3Dd%26e%2Bf");

  // A percent sign without two hex digits after it is copied through unchanged. Decoding is a
  // single pass: %2541 becomes %41 and is not decoded again to A.
  const struct {
    const char* in;
    const char* out;
  } decode_cases[] = {
      {"a+b", "a b"}, {"%41", "A"},     {"%c3%A4", "\xc3\xa4"}, {"100%", "100%"}, {"x%4", "x%4"},
      {"%", "%"},     {"%zz1", "%zz1"}, {"%2541", "%41"},       {"", ""},
  };
  for (const auto& c : decode_cases) EXPECT_EQ(url_decode(c.in), c.out) << c.in;
  EXPECT_EQ(url_decode(url_encode("\x01 \xff/%+")), "\x01 \xff/%+");
}

TEST(Utf, RoundTripsAcrossAllLengths) {
  // 1, 2, 3 and 4 byte forms, the last beyond the Basic Multilingual Plane.
  const std::string text = "a\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80";
  const std::wstring wide = to_utf16_str(text);
  // Each wchar_t holds one UTF-16 unit, even where the type is wider. U+1F600 minus 0x10000 is
  // 0xF600; its upper ten bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
  const std::wstring expected = {L'a', 0xE4, 0x20AC, 0xD83D, 0xDE00};
  EXPECT_EQ(wide, expected);
  EXPECT_EQ(to_utf8_str(wide), text);
  EXPECT_EQ(to_utf16_str(""), L"");
  EXPECT_EQ(to_utf8_str(L""), "");
  // Limits of the ranges.
  const std::string edges = "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf4\x8f\xbf\xbf";
  // The sequences are U+007F, U+0080, U+07FF, U+0800, U+FFFF and U+10FFFF, the points where the
  // encoded length changes and the last valid code point.
  EXPECT_EQ(to_utf8_str(to_utf16_str(edges)), edges);
}

TEST(Utf, InvalidUtf8Throws) {
  const char* cases[] = {
      "\xc3",              // truncated two-byte form
      "\xe2\x82",          // truncated three-byte form
      "a\x80",             // lone continuation byte
      "\xc0\xaf",          // overlong '/'
      "\xe0\x80\xaf",      // overlong three-byte form
      "\xf0\x80\x80\xaf",  // overlong four-byte form
      "\xed\xa0\x80",      // encoded surrogate
      "\xf4\x90\x80\x80",  // above U+10FFFF
      "\xf8\x88\x80\x80\x80",
      "\xff",
      "\xc3(",  // continuation missing
  };
  for (const char* c : cases) {
    EXPECT_THROW(to_utf16_str(c), std::range_error) << testing::PrintToString(std::string(c));
  }
}

// A surrogate is accepted only as a high half directly followed by a low half. The last row relies
// on a wchar_t wider than 16 bits to hold a value that no single unit can have.
TEST(Utf, InvalidUtf16Throws) {
  const std::wstring cases[] = {
      std::wstring{0xD800},          // lone high surrogate at the end
      std::wstring{0xD800, L'a'},    // high surrogate without its low half
      std::wstring{0xDC00, 0xD800},  // halves in the wrong order
      std::wstring{L'a', 0xDFFF},
      std::wstring{static_cast<wchar_t>(0x1F600)},  // not a UTF-16 unit
  };
  for (const auto& c : cases) EXPECT_THROW(to_utf8_str(c), std::range_error);
}

TEST(Utf, LossyFormReplacesBadBytesAndKeepsTheRest) {
  // The literal is split because a hex escape takes every hex digit that follows, so the b would
  // otherwise become part of it.
  EXPECT_EQ(to_utf16_str_lossy("a\xff"
                               "b"),
            (std::wstring{L'a', 0xFFFD, L'b'}));
  EXPECT_EQ(to_utf16_str_lossy("\xc3"), std::wstring{0xFFFD});
  EXPECT_EQ(to_utf16_str_lossy("x\xc3\xa4\xf0\x9f\x98\x80"),
            to_utf16_str("x\xc3\xa4\xf0\x9f\x98\x80"));
  // A cut-off sequence does not swallow the valid character after it.
  EXPECT_EQ(to_utf16_str_lossy("\xe2\x82"
                               "a"),
            (std::wstring{0xFFFD, 0xFFFD, L'a'}));
}

TEST(Utf, IsUtf8AcceptsExactlyWhatTheStrictConversionReads) {
  for (const char* text : {"", "plain", "p\xc3\xa4iv\xc3\xa4", "\xf0\x9f\x98\x80", "a\\b"}) {
    EXPECT_TRUE(is_utf8(text)) << text;
  }
  // These inputs go through both functions, so a change to the rules of one that the other doesn't
  // follow fails here.
  for (const char* text :
       {"c\xff.txt", "\xc3", "\xe2\x82", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\x80"}) {
    EXPECT_FALSE(is_utf8(text)) << text;
    EXPECT_THROW(to_utf16_str(text), std::range_error) << text;
  }
}

TEST(EscapeForLog, KeepsOneLineOfValidUtf8AndTellsBytesFromTypedText) {
  const struct {
    std::string text;
    std::string escaped;
  } cases[] = {
      {"plain name.txt", "plain name.txt"},
      {"p\xc3\xa4iv\xc3\xa4 \xe6\x97\xa5\xf0\x9f\x98\x80",
       "p\xc3\xa4iv\xc3\xa4 \xe6\x97\xa5\xf0\x9f\x98\x80"},
      {"new\nline", "new\\nline"},
      {"a\r\tb", "a\\r\\tb"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"bell\x07 del\x7f esc\x1b[2J", "bell\\x07 del\\x7F esc\\x1B[2J"},
      {"c\xff.txt", "c\\xFF.txt"},
      {"cut \xe2\x82", "cut \\xE2\\x82"},
      // The same text typed in a name stays apart from the escaped byte.
      {"c\\xff.txt", "c\\\\xff.txt"},
      {"new\\nline\\back.txt", "new\\\\nline\\\\back.txt"},
      // C1 controls and the Unicode line and paragraph separators.
      {"next\xc2\x85line", "next\\u0085line"},
      {"csi\xc2\x9b", "csi\\u009B"},
      {"ls\xe2\x80\xa8ps\xe2\x80\xa9", "ls\\u2028ps\\u2029"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_for_log(c.text), c.escaped) << c.text;
    EXPECT_TRUE(is_utf8(escape_for_log(c.text)));
  }
}

// At most one dot and one leading minus are allowed, and no plus sign or space. Empty text and a
// lone dot pass, so a true result does not promise that there is a digit to convert.
TEST(Numbers, IsNumberTable) {
  const struct {
    const char* text;
    bool number;
  } cases[] = {
      {"", true},    {"12", true},   {"-1.5", true},   {".", true},   {".5", true},
      {"-.", true},  {"-", false},   {"1.2.3", false}, {"+1", false}, {"1-", false},
      {" 1", false}, {"--1", false}, {"1a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_number(c.text), c.number) << '"' << c.text << '"';
}

TEST(Numbers, DurationDropsSeconds) {
  // The outputs start at 9 so that one the function fails to write would show up, above all in the
  // second call, where zeros are expected.
  uint32_t d = 9, h = 9, m = 9;
  get_duration(2 * 86400 + 3 * 3600 + 4 * 60 + 59, d, h, m);
  EXPECT_EQ(d, 2u);
  EXPECT_EQ(h, 3u);
  EXPECT_EQ(m, 4u);
  get_duration(59, d, h, m);
  EXPECT_EQ(d + h + m, 0u);
}

// Indexes count from zero, with Sunday and January first, as in tm_wday and tm_mon. Values outside
// the table give an empty string instead of reading past it.
TEST(Names, DayAndMonthTablesGuardTheirRange) {
  EXPECT_EQ(to_week_day_str(0), "Sunday");
  EXPECT_EQ(to_week_day_str(6), "Saturday");
  EXPECT_EQ(to_week_day_str(7), "");
  EXPECT_EQ(to_week_day_str(-1), "");
  EXPECT_EQ(to_week_day_short_str(3), "Wed");
  EXPECT_EQ(to_week_day_short_str(7), "");
  EXPECT_EQ(to_month_short_str(0), "Jan");
  EXPECT_EQ(to_month_short_str(11), "Dec");
  EXPECT_EQ(to_month_short_str(12), "");
  EXPECT_EQ(to_month_short_str(-1), "");
}

TEST(Time, LocalTimeFormat) {
  // tzset makes the C library take up the new TZ before the conversion, so the expected texts
  // don't depend on the machine's zone. The setting stays in force for the rest of the process.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(to_time_str(0), "00:00:00 01/01/1970");
  EXPECT_EQ(to_time_str(1700000000), "22:13:20 14/11/2023");
}

TEST(Split, ExplodeTable) {
  using v = std::vector<std::string>;
  // A separator ends a field, so a trailing one adds no empty field after it: "a,,b," has three
  // fields and "," has one empty field. Joining the fields again therefore loses a trailing
  // separator.
  const struct {
    const char* text;
    v fields;
  } cases[] = {
      {"a,,b,", v{"a", "", "b"}}, {",a", v{"", "a"}}, {"a", v{"a"}}, {"", v{}}, {",", v{""}},
      {"a,b", v{"a", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(explode_str(c.text, ','), c.fields) << c.text;
  EXPECT_EQ(explode_str(std::wstring(L"a,,b,"), L','),
            (std::vector<std::wstring>{L"a", L"", L"b"}));
}

TEST(Split, Implode) {
  EXPECT_EQ(implode_str({}, ','), "");
  EXPECT_EQ(implode_str({"a"}, ','), "a");
  EXPECT_EQ(implode_str({"a", "", "b"}, '/'), "a//b");
}

// Occurrences count from 1, so asking for number 0 finds nothing, just like asking for one too
// many. When the separator isn't found, the cutting helpers return the whole text, not an empty
// one, so callers can't use emptiness as a sign of absence.
TEST(Cut, FindNthAndAfterBefore) {
  const std::string t = "a/b/c";
  EXPECT_EQ(find_nth_of(t, '/', 1), 1u);
  EXPECT_EQ(find_nth_of(t, '/', 2), 3u);
  EXPECT_EQ(find_nth_of(t, '/', 3), std::string::npos);
  EXPECT_EQ(find_nth_of(t, '/', 0), std::string::npos);
  EXPECT_EQ(after_first(t, '/'), "b/c");
  EXPECT_EQ(after_last(t, '/'), "c");
  EXPECT_EQ(before_first(t, '/'), "a");
  EXPECT_EQ(before_last(t, '/'), "a/b");
  EXPECT_EQ(after_nth(t, '/', 2), "c");
  EXPECT_EQ(before_nth(t, '/', 2), "a/b");
  EXPECT_EQ(after_nth(t, '/', 3), t);
  EXPECT_EQ(before_nth(t, '/', 0), t);
  for (const char c : {'x'}) {
    EXPECT_EQ(after_first(t, c), t);
    EXPECT_EQ(after_last(t, c), t);
    EXPECT_EQ(before_first(t, c), t);
    EXPECT_EQ(before_last(t, c), t);
  }
  // The device prefix of the restore browser and the macOS install folder.
  EXPECT_EQ(after_first(std::wstring(L"aa_bb_cc"), L'_'), L"bb_cc");
  // The leading slash counts as the first, so the third is the one before Contents.
  EXPECT_EQ(before_nth(std::string("/Applications/App.app/Contents/MacOS/App"), '/', 3),
            "/Applications/App.app");
  EXPECT_EQ(after_last(std::wstring(L"x"), L'/'), L"x");
  EXPECT_EQ(find_nth_of(std::wstring(L"//"), L'/', 2), 1u);
}

TEST(Cut, StartsAndEndsWith) {
  EXPECT_TRUE(starts_with("abc", ""));
  EXPECT_TRUE(starts_with("abc", "ab"));
  EXPECT_FALSE(starts_with("abc", "abcd"));
  EXPECT_FALSE(starts_with("abc", "B"));
  EXPECT_TRUE(ends_with("abc", ""));
  EXPECT_TRUE(ends_with("abc", "bc"));
  EXPECT_FALSE(ends_with("bc", "abc"));
  EXPECT_FALSE(ends_with("abc", "BC"));
  EXPECT_TRUE(starts_with(std::wstring(L"abc"), std::wstring(L"a")));
  EXPECT_TRUE(ends_with(std::wstring(L"abc"), std::wstring(L"")));
}

// Only ASCII letters change, so the bytes of a multi-byte UTF-8 character stay intact. The price
// is that upper and lower case forms of a non-ASCII letter compare as different. The reference
// returned is the argument itself, not a copy.
TEST(Case, AsciiOnlyAndInPlace) {
  std::string t = "aB\xc3\xa4Z1";
  EXPECT_EQ(&to_upper_str(t), &t);
  EXPECT_EQ(t, "AB\xc3\xa4Z1");
  to_lower_str(t);
  EXPECT_EQ(t, "ab\xc3\xa4z1");
  EXPECT_TRUE(is_equal_ignore_case("Photo.JPG", "photo.jpg"));
  EXPECT_FALSE(is_equal_ignore_case("photo.jpg", "photo.jpeg"));
  EXPECT_FALSE(is_equal_ignore_case("\xc3\xa4", "\xc3\x84"));
}

// A colon survives only at index 1, where a drive letter puts it. In "::" the first one goes and
// the second stays, while in "ab:c" the colon is at index 2 and goes. Both kinds of slash are kept
// as separators.
TEST(Names, EraseWindowsInvalidChars) {
  const struct {
    std::string in;
    const char* out;
  } cases[] = {
      {"C:\\a:b\\c?d<e>f|g*h\"i", "C:\\ab\\cdefghi"},
      {"ab:c", "abc"},
      {":C", "C"},
      {"::", ":"},
      {"/a/b\\c", "/a/b\\c"},
      {"", ""},
  };
  for (auto c : cases) EXPECT_EQ(erase_windows_path_invalid_chars(c.in), c.out);
}

// The device and an absolute path are joined by the path's own leading slash, so none is doubled;
// a folder name without one gets a slash put before it.
TEST(Names, MakeCloudPath) {
  EXPECT_EQ(make_cloud_path("user", "dev", "/Users/me/a.txt"), "user/dev/Users/me/a.txt");
  EXPECT_EQ(make_cloud_path("user", "dev", "Photos", "/a.txt"), "user/dev/Photos/a.txt");
}

// Each inner space becomes two backslashes and a space; the four in the literals are C++ escaping.
// A space at the very end is dropped, while leading and repeated spaces are kept and escaped.
TEST(Names, EscapeSpacesForAppleScript) {
  EXPECT_EQ(escape_spaces_for_apple_script("/Applications/App.app"), "/Applications/App.app");
  EXPECT_EQ(escape_spaces_for_apple_script("/My Apps/A B"), "/My\\\\ Apps/A\\\\ B");
  EXPECT_EQ(escape_spaces_for_apple_script("a "), "a");
  EXPECT_EQ(escape_spaces_for_apple_script(" a  b"), "\\\\ a\\\\ \\\\ b");
}

TEST(Xor, TwiceIsIdentityAndKeyRepeatsEveryFiveBytes) {
  // Lengths 0 to 11 cover a part of the key, exactly one and two runs of it, and one byte beyond.
  for (size_t len = 0; len <= 11; ++len) {
    std::string text;
    for (size_t i = 0; i < len; ++i) text.push_back(static_cast<char>('a' + i));
    const std::string scrambled = get_xor_crypto(text);
    EXPECT_EQ(scrambled.size(), len);
    if (len > 0) {
      EXPECT_NE(scrambled, text);
    }
    std::string again = scrambled;
    EXPECT_EQ(xor_crypto(again), text) << len;
  }
  // XOR of zero bytes exposes the key: five ASCII letters, repeating.
  const std::string key = get_xor_crypto(std::string(10, '\0'));
  EXPECT_EQ(key.substr(0, 5), key.substr(5));
  for (char c : key.substr(0, 5)) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
}

}  // namespace
}  // namespace qor
