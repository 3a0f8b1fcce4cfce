/*
 * Runs the scanner over small hand-made record lists and checks how it sorts them: local files
 * against cloud records, a log of cloud actions against a cached list, and a new backup against
 * the previous one. Lists go in by reference and results come back in output arguments, which are
 * turned into sorted strings where order does not matter. A scan takes records out of its inputs,
 * so each test builds its own lists. The forms given a file system compare digests of real files
 * in a temporary directory; the others go by size and time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cloud/scan_api_impl.h"
#include "fs_impl.h"
#include "testing/temp_dir.h"

namespace {

using files = qor::scan_api::files;

// The two optional fields matter only to the digest forms: there a local record needs local_path,
// so that its file can be hashed, and a cloud record needs md5 to compare with. The size and time
// forms leave both empty.
std::unique_ptr<qor::cloud_file> record(const std::string& cloud_path, uint64_t size,
                                        uint64_t modified, const std::string& local_path = "",
                                        const std::string& md5 = "") {
  auto f = std::make_unique<qor::cloud_file>();
  f->cloud_path = cloud_path;
  f->size = size;
  f->modified = modified;
  f->local_path = local_path;
  f->md5 = md5;
  return f;
}

template <typename... Records>
files list(Records&&... records) {
  // Records are unique_ptrs, which an initializer list could not hand over because it copies its
  // elements. The fold moves them in one by one and keeps the argument order, on which the tests
  // for duplicates and for stopping depend.
  files out;
  (out.push_back(std::forward<Records>(records)), ...);
  return out;
}

// (cloud path, size, modified) of every record, sorted, for order-free comparison.
std::vector<std::string> describe(const files& records) {
  std::vector<std::string> out;
  // Reads through every pointer, so a list that a stopped scan left with null slots must not be
  // passed here. A record of size 5 and time 1 at /d/new gives "/d/new:5:1".
  for (const auto& r : records) {
    out.push_back(r->cloud_path.str() + ":" + std::to_string(r->size) + ":" +
                  std::to_string(r->modified));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Compares by size and time. /d/bigger differs in size (11 against 10) and /d/touched is later
// (101 against 100), so both are uploaded. /d/older has time 50 against 100, and an earlier local
// time with an equal size does not count as a change.
TEST(ScanForLocalChanges, SortsChangedNewAndMissingAndConsumesInputs) {
  qor::scan_api_impl scanner;
  files local =
      list(record("/d/same", 10, 100), record("/d/bigger", 11, 100), record("/d/touched", 10, 101),
           record("/d/older", 10, 50), record("/d/new", 5, 1));
  files cloud =
      list(record("/d/same", 10, 100), record("/d/bigger", 10, 100), record("/d/touched", 10, 100),
           record("/d/older", 10, 100), record("/d/gone", 7, 1));
  files to_upload = list(record("/earlier", 1, 1));
  files missing;

  scanner.scan_for_local_changes(local, cloud, to_upload, missing);

  // A changed file is uploaded as its cloud record, a new one as its local record; the output
  // keeps what it held before.
  EXPECT_EQ(describe(to_upload), (std::vector<std::string>{"/d/bigger:10:100", "/d/new:5:1",
                                                           "/d/touched:10:100", "/earlier:1:1"}));
  EXPECT_EQ(describe(missing), (std::vector<std::string>{"/d/gone:7:1"}));
  EXPECT_TRUE(local.empty());
  EXPECT_TRUE(cloud.empty());
}

// The first record alone would be uploaded, as 999 is later than the cloud's 100. Empty outputs
// show that the second one, with time 100, was compared, and that the replaced record is not
// reported as a new file either.
TEST(ScanForLocalChanges, LaterLocalRecordWithTheSamePathWins) {
  qor::scan_api_impl scanner;
  files local = list(record("/d/a", 10, 999), record("/d/a", 10, 100));
  files cloud = list(record("/d/a", 10, 100));
  files to_upload, missing;

  scanner.scan_for_local_changes(local, cloud, to_upload, missing);

  EXPECT_TRUE(to_upload.empty());
  EXPECT_TRUE(missing.empty());
}

// Hashes through the real file system but sets the scanner's stop flag on the given call.
class stopping_fs : public qor::fs_impl {
 public:
  // stop_at counts from 1, because the counter is raised before it is compared. The owner is held
  // by reference and has to outlive this object, so a test declares the scanner first.
  stopping_fs(qor::task& owner, int stop_at) : owner_(owner), stop_at_(stop_at) {}
  std::string get_md5(const qor::path& p) override {
    // The flag goes up before the digest is taken, but the digest is still returned. The scan can
    // therefore finish the record in hand and notices the flag only before the next one.
    if (++calls_ == stop_at_) owner_.stop = true;
    return qor::fs_impl::get_md5(p);
  }
  int calls() const { return calls_; }

 private:
  qor::task& owner_;
  int stop_at_;
  int calls_ = 0;
};

class ScanWithFiles : public ::testing::Test {
 protected:
  // A local file holding `content`; returns its path.
  std::string make(const std::string& name, const std::string& content) {
    const std::string p = dir_.file(name);
    testing_support::write_file(p, content);
    return p;
  }

  testing_support::temp_dir dir_;
};

constexpr char kAbcMd5[] = "900150983cd24fb0d6963f7d28e17f72";  // MD5 of "abc"

// Both local files hold 3 bytes, so size cannot tell them apart from their cloud records.
// /d/edited is uploaded because the digest of "abd" differs, and it goes as the cloud record,
// hence time 100 and not 500 in the result.
TEST_F(ScanWithFiles, Md5FormComparesDigestsIgnoringCaseNotTimes) {
  qor::fs_impl fs;
  const std::string same = make("same", "abc");
  const std::string edited = make("edited", "abd");
  qor::scan_api_impl scanner;
  // Local times are later than the cloud's: only the digest decides here.
  files local = list(record("/d/same", 3, 500, same), record("/d/edited", 3, 500, edited));
  // This is the digest of "abc" in upper case, while kAbcMd5 has it in lower case. A comparison
  // that minds case would upload /d/same too.
  files cloud = list(record("/d/same", 3, 100, "", "900150983CD24FB0D6963F7D28E17F72"),
                     record("/d/edited", 3, 100, "", kAbcMd5));
  files to_upload, missing;

  scanner.scan_for_local_changes(fs, local, cloud, to_upload, missing);

  EXPECT_EQ(describe(to_upload), (std::vector<std::string>{"/d/edited:3:100"}));
  EXPECT_TRUE(missing.empty());
}

TEST_F(ScanWithFiles, StopFlagEndsLocalScanBeforeTheNextRecord) {
  const std::string a = make("a", "abc");
  const std::string b = make("b", "abc");
  const std::string c = make("c", "abc");
  qor::scan_api_impl scanner;
  scanner.stop = true;  // cleared by the scan itself
  // Raises the flag during the second hash, which is b's, since the local records are scanned in
  // list order.
  stopping_fs fs(scanner, 2);
  files local = list(record("/d/a", 3, 1, a), record("/d/b", 3, 1, b), record("/d/c", 3, 1, c),
                     record("/d/new", 1, 1));
  // No MD5 digest in hex equals "00", so every file that gets hashed counts as changed, and
  // to_upload shows exactly how far the scan came.
  files cloud = list(record("/d/a", 3, 1, "", "00"), record("/d/b", 3, 1, "", "00"),
                     record("/d/c", 3, 1, "", "00"));
  files to_upload, missing;

  scanner.scan_for_local_changes(fs, local, cloud, to_upload, missing);

  // a and b were handled; the flag set while hashing b stops the scan before c and the new file.
  EXPECT_EQ(fs.calls(), 2);
  EXPECT_EQ(describe(to_upload), (std::vector<std::string>{"/d/a:3:1", "/d/b:3:1"}));
  // /d/c was not reached, which does not mean that it is gone locally. A stopped scan must not
  // report the remaining cloud records as missing.
  EXPECT_TRUE(missing.empty());
  // The list keeps its length of 3 after a stop. The records of a and b were moved to to_upload
  // and left null slots behind, so code that walks the list after a stop has to check for null.
  ASSERT_EQ(cloud.size(), 3u);
  EXPECT_EQ(cloud[0], nullptr);
  EXPECT_EQ(cloud[1], nullptr);
  ASSERT_NE(cloud[2], nullptr);
  EXPECT_EQ(cloud[2]->cloud_path.str(), "/d/c");
}

// One replay of a log with its expected net result. The four expected lists must be written in
// sorted order, because they are compared with the output of sorted().
struct log_case {
  const char* name;
  // A function and not a list, because files holds unique_ptrs and cannot be copied, while the
  // test framework copies its parameters. Calling it also gives each run fresh records to consume.
  files (*cached)();
  qor::scan_api::log_entries entries;
  std::vector<std::string> added;
  std::vector<std::string> removed;
  std::vector<std::string> moved;   // "new<-source"
  std::vector<std::string> copied;  // "new<-source"
};

files nothing_cached() { return {}; }
// a is cached from before the log's dates (1000 and later).
files a_cached_old() { return list(record("/a", 1, 500)); }
// The cache already shows b as of the log's date.
files b_cached_new() { return list(record("/a", 1, 500), record("/b", 1, 1000)); }

std::vector<std::string> sorted(const qor::scan_api::path_set& set) {
  std::vector<std::string> out;
  for (const auto& p : set) out.push_back(p.str());
  std::sort(out.begin(), out.end());
  return out;
}

// The map's key is the destination and its value the source, so a move of /a to /c reads "/c<-/a".
std::vector<std::string> sorted(const qor::scan_api::path_map& map) {
  std::vector<std::string> out;
  for (const auto& [to, from] : map) out.push_back(to.str() + "<-" + from.str());
  std::sort(out.begin(), out.end());
  return out;
}

class ScanForCloudChanges : public ::testing::TestWithParam<log_case> {};

TEST_P(ScanForCloudChanges, ReplaysTheLog) {
  const log_case& c = GetParam();
  qor::scan_api_impl scanner;
  files cached = c.cached();
  // The case is const, so the scan works on a copy of its log.
  qor::scan_api::log_entries entries = c.entries;
  qor::scan_api::path_set added, removed;
  qor::scan_api::path_map moved, copied;

  scanner.scan_for_cloud_changes(cached, entries, added, removed, moved, copied);

  EXPECT_TRUE(cached.empty());
  EXPECT_EQ(sorted(added), c.added);
  EXPECT_EQ(sorted(removed), c.removed);
  EXPECT_EQ(sorted(moved), c.moved);
  EXPECT_EQ(sorted(copied), c.copied);
}

using qor::log_copy;
using qor::log_move;
using qor::log_new_file;
using qor::log_remove;

// Each case gives the net effect on the cache. With /a cached, a move to /b and the removal of /b
// leave just the removal of /a, as the cache did not hold /b. An entry counts only if it is later
// than the cached record: /b cached at 1000 hides entries of 1000 and 999. A removal names its
// paths separated by commas, and /uncached is dropped because the cache lacks it. The names become
// test names, so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanForCloudChanges,
    ::testing::Values(log_case{"MoveThenRemoveRemovesTheSource",
                               a_cached_old,
                               {{log_move, 1000, "/a", "/b"}, {log_remove, 1001, "/b", ""}},
                               {},
                               {"/a"},
                               {},
                               {}},
                      log_case{"AddThenMoveAddsOnlyTheDestination",
                               nothing_cached,
                               {{log_new_file, 1000, "/n", ""}, {log_move, 1001, "/n", "/m"}},
                               {"/m"},
                               {},
                               {},
                               {}},
                      log_case{"CopyChainKeepsTheFirstSource",
                               a_cached_old,
                               {{log_copy, 1000, "/a", "/b"}, {log_copy, 1001, "/b", "/c"}},
                               {},
                               {},
                               {},
                               {"/b<-/a", "/c<-/a"}},
                      log_case{"MoveChainKeepsTheFirstSource",
                               a_cached_old,
                               {{log_move, 1000, "/a", "/b"}, {log_move, 1001, "/b", "/c"}},
                               {},
                               {},
                               {"/c<-/a"},
                               {}},
                      log_case{"EntriesTheCacheAlreadyShowsAreSkipped",
                               b_cached_new,
                               {{log_new_file, 1000, "/b", ""},
                                {log_copy, 1000, "/a", "/b"},
                                {log_move, 999, "/a", "/b"}},
                               {},
                               {},
                               {},
                               {}},
                      log_case{"RemovalListsEveryPath",
                               []() { return list(record("/a", 1, 500), record("/x", 1, 500)); },
                               {{log_remove, 1000, "/a,/x,/uncached", ""}},
                               {},
                               {"/a", "/x"},
                               {},
                               {}},
                      log_case{"NewFileUndoesAnEarlierRemoval",
                               a_cached_old,
                               {{log_remove, 1000, "/a", ""}, {log_new_file, 1001, "/a", ""}},
                               {"/a"},
                               {},
                               {},
                               {}},
                      log_case{"OtherActionsAreSkipped",
                               nothing_cached,
                               {{static_cast<qor::c_LogActions>(9), 1000, "/q", "/r"}},
                               {},
                               {},
                               {},
                               {}}),
    [](const ::testing::TestParamInfo<log_case>& info) { return info.param.name; });

// Files are matched by the path after the label, so label2/docs/a and label3/docs/a both find
// label1/docs/a. Times 100 and 90 are not later than the previous 100 and give links; b at 101 is
// later and c has no earlier copy, so both are uploaded.
TEST(ScanWithPreviousBackup, LinksUnchangedFilesAndUploadsTheRest) {
  qor::scan_api_impl scanner;
  files previous =
      list(record("/dev/label1/docs/a", 10, 100), record("/dev/label1/docs/b", 10, 100));
  files new_files = list(record("/dev/label2/docs/a", 10, 100),
                         record("/dev/label3/docs/a", 10, 90),   // same file, second link
                         record("/dev/label2/docs/b", 10, 101),  // touched later
                         record("/dev/label2/docs/c", 4, 1));
  files to_upload;
  qor::scan_api::link_pairs links;
  // The odd start value shows that the scan sets the total and does not add to what was there.
  uint64_t linked_bytes = 12345;

  scanner.scan_with_previous_backup(new_files, previous, to_upload, links, linked_bytes);

  // A pair holds the previous path first and the new path second. One previous record serves two
  // links, so a match must not use it up.
  EXPECT_EQ(links, (qor::scan_api::link_pairs{{"/dev/label1/docs/a", "/dev/label2/docs/a"},
                                              {"/dev/label1/docs/a", "/dev/label3/docs/a"}}));
  // Counted once per link: 10 + 10 bytes, although both point to the same previous file.
  EXPECT_EQ(linked_bytes, 20u);
  // Here the new record itself is uploaded, with its own path and time 101, unlike the local scan,
  // which uploads the cloud record of a changed file.
  EXPECT_EQ(describe(to_upload),
            (std::vector<std::string>{"/dev/label2/docs/b:10:101", "/dev/label2/docs/c:4:1"}));
  EXPECT_TRUE(new_files.empty());
  EXPECT_TRUE(previous.empty());
}

// Time has no say in this form: a is linked although 999 is later than 1, and b is uploaded
// although its size and time match.
TEST_F(ScanWithFiles, PreviousBackupMd5FormLinksOnlyMatchingDigests) {
  qor::fs_impl fs;
  const std::string a = make("a", "abc");
  const std::string b = make("b", "xyz");
  qor::scan_api_impl scanner;
  // Both previous records carry the digest of "abc", which only the new file a still holds.
  files previous =
      list(record("/dev/old/a", 3, 1, "", kAbcMd5), record("/dev/old/b", 3, 1, "", kAbcMd5));
  files new_files = list(record("/dev/new/a", 3, 999, a), record("/dev/new/b", 3, 1, b));
  files to_upload;
  qor::scan_api::link_pairs links;
  uint64_t linked_bytes = 0;

  scanner.scan_with_previous_backup(fs, new_files, previous, to_upload, links, linked_bytes);

  EXPECT_EQ(links, (qor::scan_api::link_pairs{{"/dev/old/a", "/dev/new/a"}}));
  EXPECT_EQ(linked_bytes, 3u);
  EXPECT_EQ(describe(to_upload), (std::vector<std::string>{"/dev/new/b:3:1"}));
}

}  // namespace
