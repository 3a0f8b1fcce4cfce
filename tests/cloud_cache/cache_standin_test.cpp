// The cache filled from the stand-in's listing of a few thousand files, as a refresh fills it:
// paged browse into a file database in one transaction through the entry mapper, then the
// devices; then the restore side (listing, counts, marks, queueing) and a change-log replay.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cache_fixture.h"
#include "cloud/cloud_fs_api_impl.h"
#include "cloud/session.h"
#include "cloud/session_api_impl.h"
#include "cloud_cache/cache_schema.h"
#include "cloud_cache/entry_mapper.h"
#include "cloud_cache/queue_mapper.h"
#include "curl_http.h"
#include "fs_impl.h"
#include "sql_transaction.h"
#include "sqlitedb.h"
#include "string_utils.h"
#include "testing/standin.h"
#include "testing/temp_dir.h"

namespace {

using cache_testing::scalar;
using cache_testing::texts;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

using paths = std::vector<std::string>;

// The 2509 live files seeded below need at least six pages of this size, so the paging loop really
// is exercised.
constexpr uint64_t kPageSize = 500;
const char kIv[] = "AAECAwQFBgcICQoL";
const char kAdata[] = "1700000000";

// Patterns with one placeholder may leave b unused, since printf ignores surplus arguments. Text
// beyond 63 characters would be cut off, so patterns have to stay short.
std::string format(const char* pattern, int a, int b = 0) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

// Every folder the cache must hold for these files: each ancestor down to the device folder
// (the first component after the user).
std::set<std::string> ancestors_of(const paths& files) {
  std::set<std::string> out;
  for (const std::string& file : files) {
    std::string folder = file.substr(0, file.rfind('/'));
    // For "u/MAC_host/docs/a.txt" this adds "u/MAC_host/docs" and "u/MAC_host", then stops at "u",
    // which has no slash. It also stops at a folder already in the set, because that folder's
    // ancestors were added along with it.
    while (std::count(folder.begin(), folder.end(), '/') >= 1 && out.insert(folder).second) {
      folder = folder.substr(0, folder.rfind('/'));
    }
  }
  return out;
}

// Takes a copy, so the caller's list keeps its order. Strings compare by byte, which is the order
// the listing is expected to have.
paths sorted(paths v) {
  std::sort(v.begin(), v.end());
  return v;
}

paths below(const paths& files, const std::string& folder) {
  paths out;
  for (const std::string& f : files) {
    // The slash is part of the comparison, so "my_docs" does not take in files of "my_docs2".
    if (f.compare(0, folder.size() + 1, folder + "/") == 0) out.push_back(f);
  }
  return out;
}

// Directly in the folder, not deeper.
paths directly_in(const paths& files, const std::string& folder) {
  paths out;
  for (const std::string& f : below(files, folder)) {
    // The search starts just after the folder's own slash; one more slash means that the file lies
    // in a sub-folder.
    if (f.find('/', folder.size() + 1) == std::string::npos) out.push_back(f);
  }
  return out;
}

// Reduces the entries to path and kind but keeps their order, so a comparison also checks the
// sorting.
std::vector<std::pair<std::string, bool>> listing(const std::vector<qor::cloud_fs_entry>& entries) {
  std::vector<std::pair<std::string, bool>> out;
  for (const auto& e : entries) out.emplace_back(e.path, e.is_folder);
  return out;
}

bool marked(const std::vector<qor::cloud_fs_entry>& entries, const std::string& path) {
  for (const auto& e : entries) {
    if (e.path == path) return e.marked;
  }
  // A path that is not listed is reported as a failure. Returning a bare false would let an
  // expectation of "not marked" pass for an entry that is absent.
  ADD_FAILURE() << path << " is not listed";
  return false;
}

// One stand-in for the suite; every test seeds and fills the cache of its own account.
class CacheStandinTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new testing_support::standin_service(); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }

  void SetUp() override {
    // The account is named after the running test, which keeps the files of different tests apart
    // in the shared service.
    user_ = std::string("cache-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    me_ = user_ + "/MAC_host/Users/me";
    service_->add_account(user_, "pw");
    seed();
    session_api_.login(user_, "pw", 7, false);
    http_.set_injected_headers({{"X-SESSION-ID", session_.get_id()}});
    // Trashed rows come in the listing too, so paging must go past them and the client skip them.
    service_->control("files/switch", {{"name", "trash_rows"}, {"value", "1"}});

    ASSERT_EQ(db_.open_file(db_path()), SQLITE_OK) << db_.get_error();
    cache_.init_userdb(db_);
    cache_.init_transfer_queuedb(db_);
    fill();
  }

  void TearDown() override {
    // The switch is set without naming an account and the service outlives the test, so it is put
    // back here.
    service_->control("files/switch", {{"name", "trash_rows"}, {"value", "0"}});
  }

  // Static, because the API members call it in their initializers while the fixture object is
  // still being built.
  static std::string base() {
    std::string url = service_->base_url();
    url.pop_back();
    return url;
  }

  std::string db_path() const { return dir_.file("cache.db"); }

  // Stores `files` in the stand-in in one request with the given extra fields; live ones are
  // remembered as expected in the cache.
  void put(const paths& files, std::vector<std::pair<std::string, std::string>> extra) {
    std::vector<std::pair<std::string, std::string>> fields = {{"username", user_}};
    // The field "path" is repeated once per file, which is why the fields are a list of pairs and
    // not a map.
    for (const std::string& f : files) fields.emplace_back("path", f);
    bool trashed = false;
    // The mere presence of a "trash" field counts, whatever its value.
    for (const auto& field : extra) trashed = trashed || field.first == "trash";
    fields.insert(fields.end(), extra.begin(), extra.end());
    service_->control("files/put_many", fields);
    // The list live_ is the yardstick for nearly all later comparisons, so files have to be seeded
    // through this method to be expected in the cache.
    if (!trashed) live_.insert(live_.end(), files.begin(), files.end());
  }
  void put_encrypted(const paths& files, const std::string& size = "100") {
    put(files, {{"size", size}, {"iv", kIv}, {"adata", kAdata}});
  }

  void seed() {
    const std::string docs = me_ + "/my_docs";
    paths nested;
    // Makes 4 x 3 x 50 = 600 files. Odd numbers get "Doc_" and even ones "doc_", so upper and
    // lower case are mixed within each folder.
    for (int p = 0; p < 4; ++p) {
      for (int q = 0; q < 3; ++q) {
        for (int k = 0; k < 50; ++k) {
          nested.push_back(docs + format("/p%d/q%d/", p, q) +
                           format(k % 2 ? "Doc_%02d.txt" : "doc_%02d.txt", k));
        }
      }
    }
    // The sole file below "r", so three nested folders depend on it. The change-log test removes
    // it to see the whole chain disappear.
    nested.push_back(docs + "/p0/q0/r/s/t/deep.txt");
    put_encrypted(nested);
    put_encrypted(
        {docs + "/b.txt", docs + "/B.txt", docs + "/a.txt", docs + "/_x.txt", docs + "/%y.txt",
         docs + "/Z 1.txt", docs + "/z.txt", docs + "/10.txt", docs + "/9.txt", docs + "/a b.txt"},
        "7");

    // Look-alike siblings: a '_' or '%' wildcard, a longer name, a case variant.
    paths alike;
    // As a LIKE pattern, "my_docs" would also match "myXdocs" and "my%docs", and SQLite's LIKE
    // ignores ASCII case, so "My_docs" would match too. A folder query that treats the path as a
    // pattern would therefore pick up these files.
    for (int s = 0; s < 3; ++s) {
      for (int k = 0; k < 100; ++k) alike.push_back(me_ + format("/myXdocs/s%d/f%03d.txt", s, k));
    }
    for (int k = 0; k < 50; ++k) alike.push_back(me_ + format("/my_docs2/f%02d.txt", k));
    for (int k = 0; k < 20; ++k) alike.push_back(me_ + format("/My_docs/f%02d.txt", k));
    // The doubled percent sign becomes a single one in the formatted path: "/my%docs/f00.txt".
    for (int k = 0; k < 20; ++k) alike.push_back(me_ + format("/my%%docs/f%02d.txt", k));
    put_encrypted(alike);
    put_encrypted({me_ + "/b.txt", me_ + "/Notes.txt", me_ + "/a.txt"}, "3");

    // Photos, every other month stored without encryption.
    for (int month = 1; month <= 12; ++month) {
      paths photos;
      for (int k = 0; k < 100; ++k) {
        // The number joins month and index: month 3 with k = 1 gives "03/IMG_0301.jpg". File names
        // are therefore unique across months, and one can move to another month without a clash.
        photos.push_back(
            user_ + format("/WIN_desk/C/Photos/2020/%02d/IMG_%04d.jpg", month, month * 100 + k));
      }
      if (month % 2 == 0) {
        put(photos, {{"size", "2048"}, {"flags", "1"}});
      } else {
        put_encrypted(photos, "2048");
      }
    }
    paths music;
    for (int a = 0; a < 5; ++a) {
      for (int t = 0; t < 60; ++t)
        music.push_back(user_ + format("/LNX_box/home/me/music/album%d/track%02d.mp3", a, t));
    }
    put(music, {{"size", "5000000"}, {"flags", "1"}});
    // A device folder holding files only.
    paths ipad;
    // With no sub-folder below it, this device must be missing from the root listing although its
    // files are in the cache.
    for (int k = 0; k < 5; ++k) ipad.push_back(user_ + format("/IPAD_y/IMG_%d.heic", k));
    put_encrypted(ipad);

    // In the trash: a folder with nothing else, and files beside live ones.
    paths trashed;
    // Nothing live is ever put in "p1/old", so the cache must not hold that folder at all.
    for (int k = 0; k < 40; ++k) trashed.push_back(docs + format("/p1/old/gone%02d.txt", k));
    for (int k = 0; k < 30; ++k)
      trashed.push_back(user_ + format("/WIN_desk/C/Photos/2020/01/TRASH_%02d.jpg", k));
    put(trashed, {{"trash", "1"}});

    // Devices: known types, one without files, one whose type is no number.
    for (const auto& [name, type] :
         std::vector<std::pair<std::string, std::string>>{{"MAC_host", "3"},
                                                          {"WIN_desk", "1"},
                                                          {"LNX_box", "4"},
                                                          {"OLD_pc", "2"},
                                                          {"ODD_one", "\"abc\""}}) {
      // The type is passed as JSON text, so the inner quotes of "abc" make it a string where the
      // other devices have a number.
      service_->control("files/device", {{"username", user_}, {"name", name}, {"type", type}});
    }
  }

  void fill() {
    // One transaction spans all pages and the devices, so the second connection used later can see
    // the rows only because the commit went through.
    qor::sql_transaction transaction(db_);
    uint64_t received = 0;
    // The offset grows by the page size and not by the number of files received. Skipped trash
    // rows still take up places in the listing, so counting received files would make pages
    // overlap.
    for (uint64_t offset = 0;; offset += kPageSize) {
      const uint64_t rows =
          api_.browse(
                  [this, &received](std::unique_ptr<qor::cloud_file>&& file, qor::c_FileType) {
                    // A null pointer carries no file to store; it must neither be counted nor
                    // inserted.
                    if (!file) return;
                    ++received;
                    entries_.insert_file(*file);
                  },
                  0, kPageSize, offset)
              .rows;
      // The end is judged by the rows in the page, not by the files delivered: a page made up of
      // trash rows would otherwise end the fill too early.
      if (rows == 0) break;
    }
    std::vector<qor::device> devices;
    api_.list_devices(devices, "LNX_box");
    // Device names arrive without the user, while cache paths begin with it. This call also brings
    // in the devices that have no files.
    for (const qor::device& d : devices) entries_.update_device(user_ + "/" + d.device, d.type);
    ASSERT_EQ(transaction.commit(), SQLITE_OK) << db_.get_error();
    // An equal count rules out files lost or delivered twice at page borders, which the comparison
    // of paths alone would not pin on the paging.
    EXPECT_EQ(received, live_.size());
  }

  // The refresh's replay of the change log, in the deque's order.
  void replay(const qor::log_records& records) {
    qor::sql_transaction transaction(db_);
    for (const auto& [action, item, destination] : records) {
      if (action == qor::log_remove) {
        // One remove record may name several paths, separated by commas.
        for (const std::string& piece : qor::explode_str(item, ',')) entries_.remove_file(piece);
      } else if (action == qor::log_move || action == qor::log_copy) {
        // A source that is not in the cache is passed over, since there is no record to carry to
        // the destination.
        if (auto file = entries_.get_file(item)) {
          file->cloud_path = destination;
          entries_.insert_file(*file);
          // A copy keeps its source. A move onto the same path must keep it too, because removing
          // it would delete the row just written.
          if (action == qor::log_move && destination != item) entries_.remove_file(item);
        }
      }
    }
    ASSERT_EQ(transaction.commit(), SQLITE_OK) << db_.get_error();
  }

  uint64_t folder_id(const std::string& path) {
    auto folder = entries_.get_folder(path);
    EXPECT_TRUE(folder) << path;
    return folder ? folder->id : 0;
  }

  // Reads the restore column directly, so the marks are checked without relying on the mapper's
  // own selection queries.
  paths marked_files() { return texts(db_, "SELECT path FROM DirEntry WHERE restore=1"); }

  static testing_support::standin_service* service_;
  std::string user_;
  std::string me_;
  paths live_;
  testing_support::temp_dir dir_;
  qor::fs_impl fs_;
  // The order of these members matters: the client needs fs_, both API objects need the session
  // and the client, and the mappers need the database and the cache.
  qor::curl_http http_{"tavrenholt-test", fs_, service_->ca_file()};
  qor::session session_;
  qor::session_api_impl session_api_{session_, http_, base()};
  qor::cloud_fs_api_impl api_{session_, http_, base()};
  qor::sqlitedb db_;
  qor::cache cache_;
  qor::entry_mapper entries_{db_, cache_};
  qor::queue_mapper queue_{db_, cache_};
};

testing_support::standin_service* CacheStandinTest::service_ = nullptr;

TEST_F(CacheStandinTest, FileDatabaseHoldsExactlyTheLiveFilesTheirFoldersAndDevices) {
  // Guards the test itself: with few files the comparisons below would say little about paging.
  ASSERT_GT(live_.size(), 2000u);
  // Read through a second connection: the fill was committed to the file.
  qor::sqlitedb reader(db_path());
  EXPECT_THAT(texts(reader, "SELECT path FROM DirEntry"), UnorderedElementsAreArray(live_));
  std::set<std::string> folders = ancestors_of(live_);
  // Devices without files have no path from which ancestors_of could derive them, so they are
  // added by hand.
  folders.insert({user_ + "/OLD_pc", user_ + "/ODD_one"});
  EXPECT_THAT(texts(reader, "SELECT path FROM Dir"), UnorderedElementsAreArray(folders));
  // Checks the expected set, not the cache: the folder that held just trashed files must not be in
  // it, or the exact comparison above would prove the wrong thing.
  EXPECT_EQ(folders.count(me_ + "/my_docs/p1/old"), 0u);

  // Each file hangs under its own folder.
  EXPECT_EQ(scalar(reader,
                   "SELECT count(*) FROM DirEntry e JOIN Dir d ON e.parent_id=d.id "
                   "WHERE substr(e.path, 1, length(d.path) + 1) = d.path || '/' "
                   "AND instr(substr(e.path, length(d.path) + 2), '/') = 0"),
            static_cast<int64_t>(live_.size()));

  // The device whose type is not a number must end up as -1. IPAD_y is not among the devices
  // registered by the seeding, yet type 2 is expected for it.
  const struct {
    const char* device;
    int type;
  } devices[] = {{"MAC_host", 3}, {"WIN_desk", 1}, {"LNX_box", 4},
                 {"OLD_pc", 2},   {"ODD_one", -1}, {"IPAD_y", 2}};
  for (const auto& d : devices) {
    // Device folders are the rows without a parent, so this also checks that they sit at the top
    // of the tree.
    EXPECT_EQ(scalar(reader, "SELECT type FROM Dir WHERE parent_id IS NULL AND path='" + user_ +
                                 "/" + d.device + "'"),
              d.type)
        << d.device;
  }

  auto encrypted = entries_.get_file(me_ + "/my_docs/p2/q1/Doc_07.txt");
  ASSERT_TRUE(encrypted);
  EXPECT_EQ(encrypted->size, 100u);
  EXPECT_EQ(encrypted->flags, 0);
  ASSERT_TRUE(encrypted->attributes);
  EXPECT_EQ(encrypted->attributes->get_iv(), qor::bytes(kIv));
  EXPECT_EQ(encrypted->attributes->get_adata(), kAdata);
  // An even month, so the file was stored unencrypted: the flag must be set and there must be no
  // crypto attributes.
  auto plain = entries_.get_file(user_ + "/WIN_desk/C/Photos/2020/02/IMG_0207.jpg");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->size, 2048u);
  EXPECT_EQ(plain->flags, qor::cloud_file::kUnencrypted);
  EXPECT_FALSE(plain->attributes);
}

TEST_F(CacheStandinTest, RestoreListingGivesFoldersThenFilesInByteOrderWithCounts) {
  const struct {
    std::string folder;
    size_t folders;
    size_t files;
  } cases[] = {
      {me_, 5, 3},
      {me_ + "/my_docs", 4, 10},
      {me_ + "/my_docs/p0/q0", 1, 50},
      {user_ + "/WIN_desk/C/Photos/2020/01", 0, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    paths files = directly_in(live_, c.folder);
    std::set<std::string> sub_folders;
    // The ancestors include the folder itself and those above it. The length test drops these, and
    // the slash test drops deeper ones, which leaves the direct children.
    for (const std::string& folder : ancestors_of(below(live_, c.folder))) {
      if (folder.size() > c.folder.size() &&
          folder.find('/', c.folder.size() + 1) == std::string::npos) {
        sub_folders.insert(folder);
      }
    }
    std::vector<std::pair<std::string, bool>> expected;
    for (const std::string& f : sub_folders) expected.emplace_back(f, true);
    for (const std::string& f : sorted(files)) expected.emplace_back(f, false);
    // The computed expectation is held against fixed numbers first, so a mistake in the helpers
    // cannot quietly agree with the cache.
    ASSERT_EQ(sub_folders.size(), c.folders);
    ASSERT_EQ(files.size(), c.files);

    const uint64_t id = folder_id(c.folder);
    std::vector<qor::cloud_fs_entry> entries;
    entries_.list(id, entries);
    EXPECT_THAT(listing(entries), ElementsAreArray(expected));
    EXPECT_EQ(entries_.get_folder_count(id), c.folders);
    EXPECT_EQ(entries_.get_file_count(id), c.files);
    EXPECT_EQ(entries_.get_entry_count(id), c.folders + c.files);
    for (const auto& e : entries) {
      // Folders below a device report -1 as type and files report 0; a real device type appears in
      // the root listing.
      EXPECT_EQ(e.type, e.is_folder ? -1 : 0) << e.path;
      if (e.is_folder) {
        EXPECT_EQ(e.size, 0u) << e.path;
      }
      EXPECT_FALSE(e.marked) << e.path;
    }
  }

  // The exact order of the look-alikes and of the oddly named files.
  std::vector<qor::cloud_fs_entry> me;
  entries_.list(folder_id(me_), me);
  // Byte order puts "M" before "m", and after "my" it runs "%", "X", "_". "my_docs" precedes
  // "my_docs2" because it is a prefix of it. A case-insensitive or locale-based sort would give
  // another order.
  EXPECT_THAT(listing(me), ElementsAreArray(std::vector<std::pair<std::string, bool>>{
                               {me_ + "/My_docs", true},
                               {me_ + "/my%docs", true},
                               {me_ + "/myXdocs", true},
                               {me_ + "/my_docs", true},
                               {me_ + "/my_docs2", true},
                               {me_ + "/Notes.txt", false},
                               {me_ + "/a.txt", false},
                               {me_ + "/b.txt", false}}));
  EXPECT_EQ(me.back().size, 3u);

  // The root: the devices with sub-folders; not the one holding files only, nor those without
  // files.
  std::vector<qor::cloud_fs_entry> root;
  entries_.list(root);
  EXPECT_THAT(
      listing(root),
      ElementsAreArray(std::vector<std::pair<std::string, bool>>{
          {user_ + "/LNX_box", true}, {user_ + "/MAC_host", true}, {user_ + "/WIN_desk", true}}));
  ASSERT_EQ(root.size(), 3u);
  EXPECT_EQ(root[0].type, 4);
  // Without an id the counts refer to the root and must agree with its listing, so devices left
  // out there are not counted here either.
  EXPECT_EQ(entries_.get_folder_count(), 3u);
  EXPECT_EQ(entries_.get_file_count(), 0u);
  EXPECT_EQ(entries_.get_entry_count(), 3u);
}

TEST_F(CacheStandinTest, MarkingAFolderMarksExactlyItsFilesAndQueueingTakesThem) {
  const std::string docs = me_ + "/my_docs";
  entries_.select_folder(docs, true);
  const paths docs_files = below(live_, docs);
  // The 600 nested files, the deep one and the 10 oddly named ones.
  ASSERT_EQ(docs_files.size(), 611u);
  EXPECT_THAT(marked_files(), UnorderedElementsAreArray(docs_files));
  EXPECT_EQ(entries_.get_selected_file_count(), docs_files.size());

  std::vector<qor::cloud_fs_entry> me;
  entries_.list(folder_id(me_), me);
  EXPECT_TRUE(marked(me, docs));
  for (const char* sibling : {"/My_docs", "/my%docs", "/myXdocs", "/my_docs2", "/a.txt"}) {
    EXPECT_FALSE(marked(me, me_ + sibling)) << sibling;
  }
  std::vector<qor::cloud_fs_entry> root;
  entries_.list(root);
  // A folder shows as marked as soon as something below it is: the device also holds unmarked
  // files such as those in "myXdocs".
  EXPECT_TRUE(marked(root, user_ + "/MAC_host"));
  EXPECT_FALSE(marked(root, user_ + "/WIN_desk"));

  // Unmarking a sub-folder and marking a single deep file elsewhere.
  entries_.select_folder(docs + "/p0", false);
  auto deep = entries_.get_file(me_ + "/myXdocs/s2/f042.txt");
  ASSERT_TRUE(deep);
  entries_.select_file(deep->id, true);
  paths expected;
  for (const std::string& f : docs_files) {
    // The four extra characters are "/p0/", so exactly the files of the unmarked sub-folder are
    // left out.
    if (f.compare(0, docs.size() + 4, docs + "/p0/") != 0) expected.push_back(f);
  }
  // From 611 files, the 3 x 50 in "p0" and the deep one below it go, which leaves 460.
  ASSERT_EQ(expected.size(), 460u);
  expected.push_back(deep->cloud_path.str());
  EXPECT_THAT(marked_files(), UnorderedElementsAreArray(expected));
  // Emptied so that the old listing, with its outdated marks, cannot take part in the next checks.
  me.clear();
  entries_.list(folder_id(me_), me);
  EXPECT_TRUE(marked(me, me_ + "/myXdocs"));
  EXPECT_FALSE(marked(me, me_ + "/my_docs2"));

  std::vector<std::unique_ptr<qor::cloud_file>> for_restore;
  // Listing the files must leave the marks in place, because the queueing below still works from
  // them.
  entries_.list_files_for_restore(for_restore);
  paths restore_paths;
  for (const auto& f : for_restore) restore_paths.push_back(f->cloud_path.str());
  EXPECT_THAT(restore_paths, UnorderedElementsAreArray(expected));

  // A restore queues the marked files and clears the marks in one transaction.
  {
    qor::sql_transaction restore(db_);
    // Queueing has to come before the marks are cleared, since it takes the files from them.
    // Sharing a transaction means that a failure between the two cannot leave files both queued
    // and marked.
    entries_.add_marked_for_restore_to_queue();
    entries_.deselect_all();
    ASSERT_EQ(restore.commit(), SQLITE_OK);
  }
  EXPECT_EQ(entries_.get_selected_file_count(), 0u);
  EXPECT_EQ(queue_.get_download_queue_count(), expected.size());
  paths popped;
  uint64_t id = 0;
  // Each call hands out one id and takes it off the queue; false means that the queue is empty and
  // ends the loop.
  while (queue_.pop_download_queue(id)) {
    auto file = entries_.get_file(id);
    ASSERT_TRUE(file) << id;
    popped.push_back(file->cloud_path.str());
  }
  EXPECT_THAT(popped, UnorderedElementsAreArray(expected));
  EXPECT_EQ(queue_.get_download_queue_count(), 0u);
}

TEST_F(CacheStandinTest, ChangeLogReplayFollowsMovesAndRemovesInTheService) {
  const std::string moved = me_ + "/my_docs/p3/q2/doc_10.txt";
  const std::string target = me_ + "/myXdocs/new/doc_10.txt";
  const std::string only = me_ + "/my_docs/p0/q0/r/s/t/deep.txt";
  const std::string removed = me_ + "/my_docs2/f07.txt";
  const std::string photo = user_ + "/WIN_desk/C/Photos/2020/03/IMG_0301.jpg";
  const std::string photo_target = user_ + "/WIN_desk/C/Photos/2020/04/IMG_0301.jpg";
  // Read before the move, because the record at the old path will be gone when the values are
  // compared.
  auto before = entries_.get_file(photo);
  ASSERT_TRUE(before);

  // The span starts five minutes back and ends a few seconds ahead, so the changes made here fall
  // inside it even if the clocks read slightly apart.
  const int64_t start = std::time(nullptr) - 300;
  api_.mv(moved, target);
  api_.mv(photo, photo_target);
  // Two paths go to the trash in one call. The second is the sole file of the nested chain, so its
  // folders should go with it.
  std::vector<std::string> trash = {removed, only};
  api_.move_to_trash(trash);
  // Moved away and removed again: the replay must take them in the service's order.
  api_.mv(me_ + "/My_docs/f03.txt", me_ + "/My_docs2/f03.txt");
  trash = {me_ + "/My_docs2/f03.txt"};
  api_.move_to_trash(trash);

  bool browse_required = false;
  qor::log_records records;
  api_.log(start, std::time(nullptr) + 5, browse_required, records);
  // The seeding's new files are in the span too.
  EXPECT_TRUE(browse_required);
  replay(records);

  paths expected = live_;
  // Five paths disappear and two are added below. The file that was moved and then trashed adds
  // nothing, because its second path must not survive the replay.
  for (const std::string& gone : {moved, only, removed, photo, me_ + "/My_docs/f03.txt"}) {
    expected.erase(std::remove(expected.begin(), expected.end(), gone), expected.end());
  }
  expected.push_back(target);
  expected.push_back(photo_target);
  EXPECT_THAT(texts(db_, "SELECT path FROM DirEntry"), UnorderedElementsAreArray(expected));

  auto after = entries_.get_file(photo_target);
  ASSERT_TRUE(after);
  // The replay changes nothing but the path of the cached record, so size, digest and flags have
  // to arrive unaltered.
  EXPECT_EQ(after->size, before->size);
  EXPECT_EQ(after->md5, before->md5);
  EXPECT_EQ(after->flags, before->flags);
  auto moved_file = entries_.get_file(target);
  ASSERT_TRUE(moved_file);
  ASSERT_TRUE(moved_file->attributes);
  // The initialisation vector has to travel with the file, as decryption needs the value used for
  // encryption.
  EXPECT_EQ(moved_file->attributes->get_iv(), qor::bytes(kIv));

  // Folders follow: the new one exists under its parent, the emptied chain is gone, and the
  // folder a file left and came back to nowhere else stays with its other files.
  auto created = entries_.get_folder(me_ + "/myXdocs/new");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->parent_id, folder_id(me_ + "/myXdocs"));
  // The folders are derived from the changed file list, so one comparison covers both the new
  // folder and those that had to go.
  std::set<std::string> folders = ancestors_of(expected);
  folders.insert({user_ + "/OLD_pc", user_ + "/ODD_one"});
  EXPECT_THAT(texts(db_, "SELECT path FROM Dir"), UnorderedElementsAreArray(folders));
  EXPECT_FALSE(entries_.get_folder(me_ + "/my_docs/p0/q0/r"));
  // This folder existed just between two steps of the replay, and removing its single file must
  // remove it as well.
  EXPECT_FALSE(entries_.get_folder(me_ + "/My_docs2"));
  EXPECT_THAT(directly_in(texts(db_, "SELECT path FROM DirEntry"), me_ + "/My_docs2"), IsEmpty());

  std::vector<qor::cloud_fs_entry> q0;
  entries_.list(folder_id(me_ + "/my_docs/p0/q0"), q0);
  EXPECT_EQ(entries_.get_folder_count(folder_id(me_ + "/my_docs/p0/q0")), 0u);
  // The chain below this folder is gone, but its own 50 files keep it alive: cleaning up empty
  // parents has to stop at the first folder that still holds something.
  EXPECT_EQ(q0.size(), 50u);
}

}  // namespace
