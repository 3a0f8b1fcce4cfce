/*
 * Checks how qor::path splits, compares, converts and hashes path text. The table cases build one
 * path from narrow text and one from wide text, then compare the pieces both give with the same
 * expected strings. The other tests cover containment, separator styles, the stored text and its
 * use as a hash key, and conversion between UTF-8 and UTF-16, including text that cannot be
 * converted. Expected values are literal strings, so the paths named here need not exist.
 */
#include "path.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <unordered_set>

#include "string_utils.h"

namespace qor {
namespace {

struct component_case {
  const char* text;
  const char* name;
  const char* extension;
  const char* parent;
};

// The name is what follows the last separator of either kind, and the extension follows the last
// dot inside that name: "archive.tar.gz" gives "gz", ".profile" gives "profile", and the dot in
// "/x.y/file" gives nothing. A parent normally loses its final separator, but a root keeps it
// ("/a" gives "/", "C:\x" gives "C:\"), and so does the relative "a/b", whose parent is "a/".
const component_case kComponentCases[] = {
    {"/a/b/", "", "", "/a/b"},
    {"/a/b", "b", "", "/a"},
    {"/a", "a", "", "/"},
    {"/", "", "", "/"},
    {"a/b", "b", "", "a/"},
    {"name", "name", "", ""},
    {"/x/archive.tar.gz", "archive.tar.gz", "gz", "/x"},
    {"/x/.profile", ".profile", "profile", "/x"},
    {"/x.y/file", "file", "", "/x.y"},
    {"/x/name.", "name.", "", "/x"},
    {"C:\\x", "x", "", "C:\\"},
    {"C:\\x\\y.txt", "y.txt", "txt", "C:\\x"},
    {"", "", "", ""},
    {"/a\\b/c", "c", "", "/a\\b"},
    {"/f\xc3\xb6/\xf0\x9f\x98\x80.j\xc3\xa4", "\xf0\x9f\x98\x80.j\xc3\xa4", "j\xc3\xa4",
     "/f\xc3\xb6"},
};

TEST(Path, NameExtensionAndParentInBothForms) {
  for (const auto& c : kComponentCases) {
    SCOPED_TRACE(c.text);
    const path p(std::string(c.text));
    EXPECT_EQ(p.get_name_u8(), c.name);
    EXPECT_EQ(p.get_extension_u8(), c.extension);
    EXPECT_EQ(p.get_parent_dir_u8(), c.parent);
    // The wide expectations are converted from the narrow columns, so one table row serves both
    // forms.
    EXPECT_EQ(p.get_name_16(), to_utf16_str(c.name));
    EXPECT_EQ(p.get_extension_u16(), to_utf16_str(c.extension));
    EXPECT_EQ(p.get_parent_dir_u16(), to_utf16_str(c.parent));
    // The same through a path built from wide text.
    const path w(to_utf16_str(c.text));
    EXPECT_EQ(w, p);
    EXPECT_EQ(w.get_parent_dir_u8(), c.parent);
  }
}

TEST(Path, Containment) {
  // Containment compares text, and a separator must follow the folder's own text: "/ab" is not in
  // "/a" because "b" comes next. A folder that already ends in a separator must match it exactly,
  // so "/a\b" is in "/a" but not in "/a/". Case counts as well.
  const struct {
    const char* p;
    const char* folder;
    bool inside;
  } cases[] = {
      {"/Users/me/Docs/x.txt", "/Users/me/Docs", true},
      {"/Users/me/Docs/x.txt", "/Users/me/Docs/", true},
      {"/a\\b", "/a", true},
      {"/ab", "/a", false},
      {"/a", "/a", false},
      {"/a/", "/a/", true},
      {"/Users/me/Documents", "/Users/me/Docs", false},
      {"/Users/Me/Docs/x", "/Users/me/Docs", false},
      {"/a\\b", "/a/", false},
      // An empty folder holds every path that starts with a separator, and nothing else.
      {"/x", "", true},
      {"\\x", "", true},
      {"x", "", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.p) + " in " + c.folder);
    // Both directions are asked, since the two methods must give the same answer for a pair.
    EXPECT_EQ(path(c.p).is_sub_folder_of(path(c.folder)), c.inside);
    EXPECT_EQ(path(c.folder).is_parent_folder_of(path(c.p)), c.inside);
  }
}

TEST(Path, UnixWinAndDriveForms) {
  const path p("C:\\a/b\\c");
  EXPECT_EQ(p.get_unix_path_u8(), "C:/a/b/c");
  EXPECT_EQ(p.get_win_path_u8(), "C:\\a\\b\\c");
  EXPECT_EQ(p.get_unix_path_u16(), L"C:/a/b/c");
  EXPECT_EQ(p.get_win_path_u16(), L"C:\\a\\b\\c");
  EXPECT_EQ(p.str(), "C:\\a/b\\c");  // unchanged
  EXPECT_EQ(p.get_drive_letter(), 'C');
  // Without a drive the letter is reported as '/', also for an empty path.
  EXPECT_EQ(path("/x").get_drive_letter(), '/');
  EXPECT_EQ(path("").get_drive_letter(), '/');
}

TEST(Path, StoredAsGivenAndKeyedByExactText) {
  const path p("/a/./b/../c/");
  EXPECT_EQ(p.str(), "/a/./b/../c/");
  EXPECT_EQ(p.get_path_u8(), p.str());
  EXPECT_STREQ(p.c_str(), "/a/./b/../c/");

  // Nothing is normalized before hashing or comparing, so a different separator, case or trailing
  // slash makes a separate key. Inserting "/a/b" again adds nothing.
  std::unordered_set<path> keys = {path("/a/b"), path("/a\\b"), path("/A/b"), path("/a/b/")};
  EXPECT_EQ(keys.size(), 4u);
  keys.insert(path(std::string("/a/b")));
  EXPECT_EQ(keys.size(), 4u);
  EXPECT_EQ(std::hash<path>()(path("/q")), std::hash<std::string>()("/q"));
}

TEST(Path, WideTextOutsideBmpRoundTrips) {
  // Wide text holds UTF-16 units: 0xD83D and 0xDE00 are a surrogate pair that becomes one
  // four-byte UTF-8 character, and must come back as the same two units.
  const std::wstring wide = {L'/', L'x', 0xD83D, 0xDE00, L'/', 0x00E4};  // "/x😀/ä"
  const path p(wide);
  EXPECT_EQ(p.str(), "/x\xf0\x9f\x98\x80/\xc3\xa4");
  EXPECT_EQ(p.get_path_u16(), wide);
  path q;
  q = wide;
  EXPECT_EQ(q, p);
  q = L"/w";
  EXPECT_EQ(q.str(), "/w");
  q = "/n";
  EXPECT_EQ(q.str(), "/n");
  q = std::string("/s");
  EXPECT_EQ(q.str(), "/s");
}

TEST(Path, InvalidTextThrowsOnlyInWideForms) {
  // A file name from disk need not be UTF-8: the narrow accessors still work.
  const path p("/dir/bad\xff.txt");
  EXPECT_EQ(p.get_name_u8(), "bad\xff.txt");
  // The parent and the extension convert because the bad byte lies in neither; the name and the
  // whole path contain it and throw.
  EXPECT_EQ(p.get_parent_dir_u16(), L"/dir");
  EXPECT_EQ(p.get_extension_u16(), L"txt");
  EXPECT_THROW(p.get_name_16(), std::range_error);
  EXPECT_THROW(p.get_path_u16(), std::range_error);
  EXPECT_THROW(path(std::wstring{0xD800}), std::range_error);
}

}  // namespace
}  // namespace qor
