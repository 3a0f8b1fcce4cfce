/*
 * Checks how marking cloud files for restore shows up in folder listings, in the counts and in the
 * download queue. The tests follow one path: files are stored in the cache, marked one by one or
 * by folder, listed back through the mapper, then queued and unmarked. Marks live in the restore
 * column of DirEntry, so a folder's flag in a listing is expected to follow from the files below
 * it. The last test repeats this with two database connections on one file, where what one writes
 * must be visible to the other.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cache_fixture.h"
#include "cloud_cache/entry_mapper.h"
#include "sql_transaction.h"
#include "testing/temp_dir.h"

namespace {

using cache_testing::CacheTest;
using cache_testing::make_file;
using cache_testing::scalar;
using cache_testing::texts;

std::vector<std::string> paths_of(const std::vector<qor::cloud_fs_entry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.path);
  return out;
}

// Returns a pointer into the caller's vector, so it goes stale once that vector is cleared or
// grows. It is null when no entry has the path, so dereference it only for a path the listing is
// sure to hold.
const qor::cloud_fs_entry* find(const std::vector<qor::cloud_fs_entry>& entries,
                                const std::string& path) {
  for (const auto& e : entries) {
    if (e.path == path) return &e;
  }
  return nullptr;
}

// Reads the marks straight from the table instead of through the mapper, so a wrong listing cannot
// hide a wrong mark. The result is sorted by path, and expected lists must be written in that
// order.
std::vector<std::string> marked_paths(qor::sqlitedb& db) {
  return texts(db, "SELECT path FROM DirEntry WHERE restore=1 ORDER BY path");
}

TEST_F(CacheTest, FolderListsSubFoldersThenFilesEachInByteOrder) {
  // Stored out of order on purpose, with names that tell byte order from alphabetical order: 'B'
  // (0x42) sorts before 'a' (0x61), and 'Z' (0x5A) before 'b' (0x62). Ignoring case would swap
  // both pairs.
  store("alice/dev/f/b.txt", 7);
  store("alice/dev/f/a/x.txt");
  store("alice/dev/f/Z.txt", 9);
  store("alice/dev/f/B/y.txt");
  uint64_t f = folder_id("alice/dev/f");

  std::vector<qor::cloud_fs_entry> entries;
  mapper_.list(f, entries);
  EXPECT_EQ(paths_of(entries),
            (std::vector<std::string>{"alice/dev/f/B", "alice/dev/f/a", "alice/dev/f/Z.txt",
                                      "alice/dev/f/b.txt"}));
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_TRUE(entries[0].is_folder);
  EXPECT_EQ(entries[0].id, folder_id("alice/dev/f/B"));
  EXPECT_EQ(entries[0].size, 0u);
  EXPECT_EQ(entries[0].type, -1);
  EXPECT_FALSE(entries[3].is_folder);
  EXPECT_EQ(entries[3].size, 7u);
  EXPECT_EQ(entries[3].type, 0);
  EXPECT_EQ(entries[3].id, mapper_.get_file("alice/dev/f/b.txt")->id);

  // Counts cover direct children: x.txt and y.txt lie one level deeper and are left out, giving 2
  // files + 2 folders = 4.
  EXPECT_EQ(mapper_.get_file_count(f), 2u);
  EXPECT_EQ(mapper_.get_folder_count(f), 2u);
  EXPECT_EQ(mapper_.get_entry_count(f), 4u);
  EXPECT_EQ(mapper_.get_entry_count(folder_id("alice/dev/f/a")), 1u);
  EXPECT_EQ(mapper_.get_entry_count(999), 0u);

  // Appends to what the caller has.
  mapper_.list(folder_id("alice/dev/f/a"), entries);
  EXPECT_EQ(entries.size(), 5u);
}

TEST_F(CacheTest, FolderIsMarkedWhileAnyFileAtAnyDepthBelowIsMarked) {
  uint64_t deep = store("alice/dev/top/one/two/three/deep.txt");
  store("alice/dev/top/one/plain.txt");
  uint64_t top = folder_id("alice/dev/top");

  mapper_.select_file(deep, true);
  std::vector<qor::cloud_fs_entry> entries;
  mapper_.list(top, entries);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].marked);
  // Listing appends, so without this the old entry would stay in front and later lookups could hit
  // it.
  entries.clear();
  mapper_.list(folder_id("alice/dev/top/one"), entries);
  EXPECT_TRUE(find(entries, "alice/dev/top/one/two")->marked);
  EXPECT_FALSE(find(entries, "alice/dev/top/one/plain.txt")->marked);

  mapper_.select_file(deep, false);
  mapper_.select_file(deep, false);  // unmarking an unmarked file is no failure
  entries.clear();
  mapper_.list(top, entries);
  EXPECT_FALSE(entries[0].marked);
  EXPECT_EQ(mapper_.get_selected_file_count(), 0u);
}

TEST_F(CacheTest, RootShowsDeviceFoldersWithSubFoldersThenLooseFiles) {
  mapper_.update_device("alice/MAC_b", 3);
  store("alice/MAC_b/docs/a.txt");
  mapper_.update_device("alice/MAC_a", 1);
  store("alice/MAC_a/pics/p.jpg");
  // MAC_b was stored before MAC_a, so the expected order cannot come from insertion.
  store("alice/MAC_files_only/f.txt");  // a device folder with files only stays hidden
  // Written with SQL to get a file with no folder in its path, already marked by restore=1.
  ASSERT_EQ(db_.exec("INSERT INTO DirEntry(path, size, restore) VALUES ('loose.txt', 5, 1)"),
            SQLITE_OK);
  mapper_.select_folder("alice/MAC_b", true);

  std::vector<qor::cloud_fs_entry> entries;
  mapper_.list(entries);
  EXPECT_EQ(paths_of(entries),
            (std::vector<std::string>{"alice/MAC_a", "alice/MAC_b", "loose.txt"}));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].type, 1);
  EXPECT_FALSE(entries[0].marked);
  EXPECT_EQ(entries[1].type, 3);
  EXPECT_TRUE(entries[1].marked);
  EXPECT_TRUE(entries[1].is_folder);
  EXPECT_FALSE(entries[2].is_folder);
  EXPECT_TRUE(entries[2].marked);
  EXPECT_EQ(entries[2].size, 5u);

  EXPECT_EQ(mapper_.get_folder_count(), 2u);
  EXPECT_EQ(mapper_.get_file_count(), 1u);
  EXPECT_EQ(mapper_.get_entry_count(), 3u);
}

// The folder is taken literally: '_' and '%' are no wildcards, a longer sibling name is another
// folder, and case matters. Checked for the marks themselves and for a listing's folder flags.
TEST_F(CacheTest, SelectFolderMarksOnlyFilesBelowThatExactFolder) {
  // Each name is a near miss for another. Used as a LIKE pattern, "alice/MAC_host/docs/%" would
  // also match "alice/MACXhost/docs/j.txt", and "50%/%" would match both "50%off/h.txt" and
  // "50X/i.txt".
  const std::vector<std::string> all = {
      "alice/MAC_host/docs/a.txt", "alice/MAC_host/docs/sub/b.txt", "alice/MAC_host/docs2/c.txt",
      "alice/MAC_host/Docs/d.txt", "alice/MAC_host/my_docs/e.txt",  "alice/MAC_host/myXdocs/f.txt",
      "alice/MAC_host/50%/g.txt",  "alice/MAC_host/50%off/h.txt",   "alice/MAC_host/50X/i.txt",
      "alice/MACXhost/docs/j.txt",
  };
  for (const auto& p : all) store(p);
  struct Case {
    std::string folder;
    std::vector<std::string> marked;
  };
  const std::vector<Case> cases = {
      {"alice/MAC_host/docs", {"alice/MAC_host/docs/a.txt", "alice/MAC_host/docs/sub/b.txt"}},
      {"alice/MAC_host/my_docs", {"alice/MAC_host/my_docs/e.txt"}},
      {"alice/MAC_host/50%", {"alice/MAC_host/50%/g.txt"}},
      {"alice/MAC_host/Docs", {"alice/MAC_host/Docs/d.txt"}},
      {"alice/MAC_host/doc", {}},
      {"alice/MAC_host/docs/a.txt", {}},
  };
  for (const auto& c : cases) {
    mapper_.select_folder(c.folder, true);
    EXPECT_EQ(marked_paths(db_), c.marked) << c.folder;
    EXPECT_EQ(mapper_.get_selected_file_count(), c.marked.size()) << c.folder;

    std::vector<qor::cloud_fs_entry> entries;
    mapper_.list(folder_id("alice/MAC_host"), entries);
    for (const auto& e : entries) {
      // At most one entry may be flagged: the selected folder itself, and only if it holds files
      // to mark. For "docs" that leaves "docs2" and "Docs" unflagged; for "doc" and for the file
      // path nothing is flagged.
      EXPECT_EQ(e.marked, e.path == c.folder && !c.marked.empty())
          << c.folder << " lists " << e.path;
    }
    // Each case must leave no marks behind, or the next one would see them in its exact
    // comparison.
    mapper_.select_folder(c.folder, false);
    EXPECT_EQ(mapper_.get_selected_file_count(), 0u) << c.folder;
  }

  // The device folder's mark in the root listing is literal as well.
  mapper_.select_folder("alice/MACXhost", true);
  std::vector<qor::cloud_fs_entry> root;
  mapper_.list(root);
  EXPECT_FALSE(find(root, "alice/MAC_host")->marked);
  EXPECT_TRUE(find(root, "alice/MACXhost")->marked);
}

TEST_F(CacheTest, MarkedFilesAreQueuedListedAndCleared) {
  uint64_t a = store("alice/dev/p/a.jpg", 100);
  store("alice/dev/p/b.jpg", 200);
  store("alice/dev/q/c.jpg");
  mapper_.select_folder("alice/dev/p", true);

  std::vector<std::unique_ptr<qor::cloud_file>> files;
  mapper_.list_files_for_restore(files);
  ASSERT_EQ(files.size(), 2u);
  uint64_t total = 0;
  // 100 + 200 = 300 confirms that the two files are those of folder p.
  for (const auto& f : files) total += f->size;
  EXPECT_EQ(total, 300u);

  mapper_.add_marked_for_restore_to_queue();
  mapper_.add_marked_for_restore_to_queue();  // without clearing, every file comes twice
  EXPECT_EQ(rows("DownloadQueue"), 4);
  EXPECT_EQ(scalar(db_, "SELECT count(*) FROM DownloadQueue WHERE cloud_file=" + std::to_string(a)),
            2);

  mapper_.deselect_all();
  EXPECT_EQ(mapper_.get_selected_file_count(), 0u);
  files.clear();
  mapper_.list_files_for_restore(files);
  EXPECT_TRUE(files.empty());
}

// The restore window lists through the first connection and changes marks and starts restores
// through a second one on the same file.
TEST(RestoreTwoConnections, MarksWrittenThroughOneConnectionListThroughTheOther) {
  // Declared first and so destroyed last, after both connections to the file inside it.
  testing_support::temp_dir dir;
  const std::string file = dir.file("1_ABCD.bin");
  qor::cache keys;
  qor::sqlitedb first(file);
  keys.init_userdb(first);
  keys.init_transfer_queuedb(first);
  // Opened after the tables were set up through the first connection; no setup runs on this one.
  qor::sqlitedb second(file);
  qor::entry_mapper reader(first, keys);
  qor::entry_mapper writer(second, keys);

  for (int i = 0; i < 50; ++i) {
    qor::cloud_file f = make_file("alice/MAC_host/Photos/2020/img_" + std::to_string(i) + ".jpg");
    reader.insert_file(f);
  }
  qor::cloud_file other = make_file("alice/MAC_host/Photos/2021/x.jpg");
  reader.insert_file(other);

  writer.select_folder("alice/MAC_host/Photos/2020", true);
  writer.select_file(other.id, true);
  std::vector<qor::cloud_fs_entry> entries;
  auto photos = reader.get_folder("alice/MAC_host/Photos");
  ASSERT_TRUE(photos);
  reader.list(photos->id, entries);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0].marked && entries[1].marked);
  // 50 files marked through their folder plus one marked by id.
  EXPECT_EQ(reader.get_selected_file_count(), 51u);

  {
    // Queueing and unmarking share one transaction, so they take effect together. Queueing has to
    // come first because it works from the marks; after deselect_all there would be nothing to
    // queue. The block ends the transaction object before the first connection reads the result.
    qor::sql_transaction restore(second);
    writer.add_marked_for_restore_to_queue();
    writer.deselect_all();
    EXPECT_EQ(restore.commit(), SQLITE_OK);
  }
  EXPECT_EQ(scalar(first, "SELECT count(*) FROM DownloadQueue"), 51);
  EXPECT_EQ(reader.get_selected_file_count(), 0u);
}

}  // namespace
