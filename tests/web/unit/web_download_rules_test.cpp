// How downloads are named and numbered: the safe name from the page's suggestion, a target that
// replaces no file, the names in Content-Disposition headers, ids and update pacing.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "ui/web/download_name.h"
#include "ui/web/download_updates.h"

namespace {

using ui::web::DispositionFileName;
using ui::web::DispositionHoldsPath;
using ui::web::DownloadTarget;
using ui::web::IsAttachmentDisposition;
using ui::web::SafeDownloadName;

// Tables of inputs and expected results drive the name and header checks, while the target, id and
// throttle checks call one function or object step by step. A name read from a header comes back
// as sent, folders included, so it still has to pass through the sanitiser, which cuts at both
// kinds of slash and falls back to "download" when nothing usable is left. File existence is
// answered by a callback and time is passed in as an argument, so no check touches the disk or
// waits. The id and throttle objects remember earlier calls, so the order of calls in those tests
// matters.
TEST(SafeDownloadName, KeepsOnlyAPlainNameInsideTheFolder) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"report.pdf", "report.pdf"},
      {"../../x", "x"},
      {"a/b", "b"},
      {"a\\b", "b"},
      {"C:\\Users\\me\\evil.exe", "evil.exe"},
      {"/etc/passwd", "passwd"},
      {".bashrc", "bashrc"},
      {"..evil.txt", "evil.txt"},
      {"name. ", "name"},
      {" spaced name.txt ", "spaced name.txt"},
      {"x\ny\tz\r.txt", "xyz.txt"},
      {"del\x7f.txt", "del.txt"},
      {"c1\xc2\x85.txt", "c1.txt"},                              // U+0085, a control
      {"R\xc3\xa9sum\xc3\xa9.txt", "R\xc3\xa9sum\xc3\xa9.txt"},  // UTF-8 kept
      {"", "download"},
      {".", "download"},
      {"..", "download"},
      {"dir/", "download"},
      {" . . ", "download"},
      {"\x01\x02", "download"},
  };
  for (const auto& [suggested, expected] : cases) {
    EXPECT_EQ(SafeDownloadName(suggested), expected) << suggested;
  }
}

TEST(DownloadTarget, NeverReplacesAnExistingFile) {
  std::set<std::string> existing;
  // Captured by reference, so each new value given to the set below changes the answer without
  // rebuilding the callback.
  const auto taken = [&existing](const std::string& path) { return existing.count(path) != 0; };
  EXPECT_EQ(DownloadTarget("/d", "a.txt", "/fallback", taken), "/d/a.txt");
  existing = {"/d/a.txt"};
  EXPECT_EQ(DownloadTarget("/d", "a.txt", "/fallback", taken), "/d/a (1).txt");
  // The lowest free number is used: the plain name, (1) and (2) are taken, which leaves (3).
  existing = {"/d/a.txt", "/d/a (1).txt", "/d/a (2).txt"};
  EXPECT_EQ(DownloadTarget("/d", "a.txt", "/fallback", taken), "/d/a (3).txt");
  existing = {"/d/README"};
  EXPECT_EQ(DownloadTarget("/d", "README", "/fallback", taken), "/d/README (1)");
  // Only the last dot splits off the extension, so the number lands between "archive.tar" and
  // ".gz"; a name with no dot gets it at the end.
  existing = {"/d/archive.tar.gz"};
  EXPECT_EQ(DownloadTarget("/d", "archive.tar.gz", "/fallback", taken), "/d/archive.tar (1).gz");
}

TEST(DownloadTarget, FolderAsGivenOrTheFallbackWhenEmpty) {
  const auto free = [](const std::string&) { return false; };
  // A folder ending in "/" gives two in a row, which the file system reads as one.
  EXPECT_EQ(DownloadTarget("/tmp/d/", "a.txt", "/fallback", free), "/tmp/d//a.txt");
  // Never "/a.txt": without a folder the user's download folder.
  EXPECT_EQ(DownloadTarget("", "a.txt", "/home/u/Downloads", free), "/home/u/Downloads/a.txt");
}

// A UTF-8 filename* wins over filename, with the charset label matched in any case, but one in
// ISO-8859-1 is passed over for the plain filename. No name gives an empty string.
TEST(Disposition, NamesTheFileAsTheHeaderSays) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"attachment; filename=\"a.txt\"", "a.txt"},
      {"attachment; filename=a.txt", "a.txt"},
      {"Attachment; FILENAME=\"u.txt\"", "u.txt"},
      {"attachment; filename=\"a\\\"b.txt\"", "a\"b.txt"},
      {"attachment; filename=\"x;y.txt\"; size=3", "x;y.txt"},
      {"attachment; filename*=UTF-8''R%C3%A9sum%C3%A9.txt", "R\xc3\xa9sum\xc3\xa9.txt"},
      {"attachment; filename=\"plain.txt\"; filename*=utf-8''wide.txt", "wide.txt"},
      {"attachment; filename*=ISO-8859-1''x.txt; filename=\"y.txt\"", "y.txt"},
      {"attachment; filename=\"../../x\"", "../../x"},  // as given; the caller sanitises
      {"attachment", ""},
      {"", ""},
  };
  for (const auto& [header, expected] : cases) {
    EXPECT_EQ(DispositionFileName(header), expected) << header;
  }
}

TEST(Disposition, TellsAttachmentsAndNamesWithFolders) {
  EXPECT_TRUE(IsAttachmentDisposition("attachment"));
  EXPECT_TRUE(IsAttachmentDisposition(" Attachment ; filename=x"));
  EXPECT_FALSE(IsAttachmentDisposition("inline; filename=x"));
  EXPECT_FALSE(IsAttachmentDisposition("attachments"));
  EXPECT_FALSE(IsAttachmentDisposition(""));

  EXPECT_TRUE(DispositionHoldsPath("attachment; filename=\"a/b\""));
  EXPECT_TRUE(DispositionHoldsPath("attachment; filename=\"../../x\""));
  // The escaped slash counts in either hex case, so the name has to be judged after decoding.
  EXPECT_TRUE(DispositionHoldsPath("attachment; filename*=UTF-8''a%2Fb"));
  EXPECT_TRUE(DispositionHoldsPath("attachment; filename*=UTF-8''a%2fb"));
  // The header carries two backslashes, an escaped pair standing for one. A backslash is not a
  // folder here, though SafeDownloadName does cut at it.
  EXPECT_FALSE(DispositionHoldsPath("attachment; filename=\"a\\\\b\""));
  EXPECT_FALSE(DispositionHoldsPath("attachment; filename=\"..evil.txt\""));
  EXPECT_FALSE(DispositionHoldsPath(""));
}

TEST(DownloadUpdates, IdsCountFromOne) {
  ui::web::DownloadIds ids;
  EXPECT_EQ(ids.Next(), 1u);
  EXPECT_EQ(ids.Next(), 2u);
  EXPECT_EQ(ids.Next(), 3u);
}

TEST(DownloadUpdates, ThrottlePassesTheFirstAndTheFinalAlways) {
  using std::chrono::milliseconds;
  ui::web::UpdateThrottle throttle(milliseconds(250));
  // A fixed instant, not the current time, keeps the result independent of how fast the test runs.
  const auto start = ui::web::UpdateThrottle::clock::time_point() + std::chrono::hours(1);
  EXPECT_TRUE(throttle.Pass(start, false));
  EXPECT_FALSE(throttle.Pass(start + milliseconds(100), false));
  // The limit is inclusive: 249 ms is held and 250 ms passes. The update held at 100 ms did not
  // restart the period, or 250 would be held too.
  EXPECT_FALSE(throttle.Pass(start + milliseconds(249), false));
  EXPECT_TRUE(throttle.Pass(start + milliseconds(250), false));
  EXPECT_FALSE(throttle.Pass(start + milliseconds(300), false));
  // Only 51 ms after the delivery at 250, yet the final flag lets it through. It also restarts the
  // period, so the next pass is due at 301 + 250 = 551.
  EXPECT_TRUE(throttle.Pass(start + milliseconds(301), true));
  // A held update is due when the period of the last delivered one ends.
  EXPECT_FALSE(throttle.Pass(start + milliseconds(400), false));
  EXPECT_EQ(throttle.next_pass(), start + milliseconds(551));
  EXPECT_TRUE(throttle.Pass(throttle.next_pass(), false));
}

}  // namespace
