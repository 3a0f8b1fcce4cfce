/*
 * Stores files through the mapper and checks what lands in two SQLite tables, DirEntry for files
 * and Dir for folders. A file's parent_id names its folder, and a folder's parent_id names the one
 * above it, so an insert must build that chain and a removal must prune it. Tests on the CacheTest
 * fixture write through mapper_, then compare what the mapper reads back with the raw rows. The
 * last test works without the fixture and shares one file-backed connection among several threads.
 */
#include "cloud_cache/entry_mapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cache_fixture.h"
#include "testing/temp_dir.h"

namespace {

using cache_testing::CacheTest;
using cache_testing::iv12;
using cache_testing::make_file;
using cache_testing::scalar;
using cache_testing::texts;

// Shared by several files at once, which lets the tests tell whether equal keys end up under one
// stored index or draw a new one each.
const qor::bytes kKey("AAECAwQFBgcICQoLDA0ODw==");

// The path goes between the quotes as it stands, so it must not contain a single quote itself.
int64_t folder_type(qor::sqlitedb& db, const std::string& path) {
  return scalar(db, "SELECT type FROM Dir WHERE path='" + path + "'");
}

// Sorts the paths so that comparisons do not depend on the order rows come back in; expected lists
// must therefore be written in byte order too.
std::vector<std::string> paths_of(const std::vector<std::unique_ptr<qor::cloud_file>>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f->cloud_path.str());
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(CacheTest, NewDeepFileCreatesEveryFolderUpToTheDevice) {
  qor::cloud_file file = make_file("alice/MAC_host/Users/alice/a.txt", 42, "abc");
  uint64_t id = mapper_.insert_file(file);
  EXPECT_NE(id, 0u);
  // The id is both returned and written back into the caller's object.
  EXPECT_EQ(file.id, id);
  // The file's row needs its folder's id, so the folders go in first and the connection's last id
  // belongs to the file.
  EXPECT_EQ(id, static_cast<uint64_t>(db_.get_last_id()));
  // A five-part path gives three folder rows: the climb ends at the two-part device path, so
  // "alice" alone gets no row.
  EXPECT_EQ(folder_paths(), (std::vector<std::string>{"alice/MAC_host", "alice/MAC_host/Users",
                                                      "alice/MAC_host/Users/alice"}));
  // Folders created on the way to a file get type -1, the device included, until update_device
  // supplies a real one.
  EXPECT_EQ(folder_type(db_, "alice/MAC_host"), -1);
  EXPECT_EQ(folder_type(db_, "alice/MAC_host/Users"), -1);

  auto device = mapper_.get_folder("alice/MAC_host");
  auto users = mapper_.get_folder("alice/MAC_host/Users");
  auto home = mapper_.get_folder(folder_id("alice/MAC_host/Users/alice"));
  ASSERT_TRUE(device && users && home);
  // The device is the top of the chain; its missing parent reads back as 0, the value that also
  // stands for "no id" in the insert results.
  EXPECT_EQ(device->parent_id, 0u);
  EXPECT_EQ(users->parent_id, device->id);
  EXPECT_EQ(home->parent_id, users->id);
  EXPECT_EQ(home->path, "alice/MAC_host/Users/alice");
  EXPECT_EQ(scalar(db_, "SELECT parent_id FROM DirEntry"), static_cast<int64_t>(home->id));

  mapper_.update_device("alice/MAC_host", 4);
  EXPECT_EQ(folder_type(db_, "alice/MAC_host"), 4);

  auto back = mapper_.get_file(id);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->cloud_path.str(), "alice/MAC_host/Users/alice/a.txt");
  EXPECT_EQ(back->size, 42u);
  EXPECT_EQ(back->md5, "abc");
  EXPECT_EQ(back->modified, 1600000000u);
  // A lookup that misses gives null, whether by path or by id, and paths that differ only in
  // letter case count as different.
  EXPECT_EQ(mapper_.get_file("alice/MAC_host/nothing.txt"), nullptr);
  EXPECT_EQ(mapper_.get_file(id + 1), nullptr);
  EXPECT_EQ(mapper_.get_folder("alice/mac_host"), nullptr);
}

TEST_F(CacheTest, UpdateKeepsFolderAndMarkAndRewritesTheRest) {
  qor::cloud_file first = make_file("alice/dev/docs/a.txt", 1, "old");
  first.attributes = std::make_unique<qor::crypto_attributes>(kKey, iv12(), "111");
  uint64_t id = mapper_.insert_file(first);
  // Sets the restore column to 1. The second insert carries no such mark, so only a careful update
  // leaves it standing.
  mapper_.select_file(id, true);
  int64_t parent = scalar(db_, "SELECT parent_id FROM DirEntry");

  // Has no crypto attributes, unlike the first version. The update must clear iv, adata and key to
  // NULL, or the reader would attach the old attributes to a file now flagged as unencrypted.
  qor::cloud_file again = make_file("alice/dev/docs/a.txt", 2, "new");
  again.modified = 1700000000;
  again.flags = qor::cloud_file::kUnencrypted;
  // Inserting a path that is already cached updates its row and returns the same id, so queue rows
  // that refer to the file by id stay valid.
  EXPECT_EQ(mapper_.insert_file(again), id);
  EXPECT_EQ(again.id, id);
  EXPECT_EQ(rows("DirEntry"), 1);
  EXPECT_EQ(scalar(db_, "SELECT parent_id FROM DirEntry"), parent);
  EXPECT_EQ(scalar(db_, "SELECT restore FROM DirEntry"), 1);
  EXPECT_EQ(scalar(db_,
                   "SELECT count(*) FROM DirEntry WHERE iv IS NULL AND adata IS NULL AND "
                   "key IS NULL"),
            1);
  auto back = mapper_.get_file("alice/dev/docs/a.txt");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->md5, "new");
  EXPECT_EQ(back->size, 2u);
  EXPECT_EQ(back->modified, 1700000000u);
  EXPECT_EQ(back->flags, qor::cloud_file::kUnencrypted);
  EXPECT_EQ(back->attributes, nullptr);
}

TEST_F(CacheTest, CryptoAttributesAndKeysReadBack) {
  qor::cloud_file own_key = make_file("alice/dev/a.bin");
  own_key.attributes = std::make_unique<qor::crypto_attributes>(kKey, iv12(), "1600000000");
  qor::cloud_file same_key = make_file("alice/dev/b.bin");
  same_key.attributes = std::make_unique<qor::crypto_attributes>(kKey, iv12(), "1600000001");
  qor::cloud_file user_key = make_file("alice/dev/c.bin");
  user_key.attributes = std::make_unique<qor::crypto_attributes>(iv12(), "1600000002");
  qor::cloud_file plain = make_file("alice/dev/d.bin");
  for (auto* f : {&own_key, &same_key, &user_key, &plain}) mapper_.insert_file(*f);

  // The column holds an index, not the key. The first key draws 0 and the equal key of b.bin
  // reuses it; c.bin has attributes without a key of its own and d.bin has none at all, so both
  // are NULL. quote() keeps NULL apart from 0.
  EXPECT_EQ(texts(db_, "SELECT quote(key) FROM DirEntry ORDER BY path"),
            (std::vector<std::string>{"0", "0", "NULL", "NULL"}));
  auto a = mapper_.get_file("alice/dev/a.bin");
  auto b = mapper_.get_file(same_key.id);
  auto c = mapper_.get_file("alice/dev/c.bin");
  auto d = mapper_.get_file("alice/dev/d.bin");
  ASSERT_TRUE(a && b && c && d);
  ASSERT_TRUE(a->attributes && b->attributes && c->attributes);
  EXPECT_EQ(a->attributes->get_key(), kKey);
  EXPECT_EQ(b->attributes->get_key(), kKey);
  EXPECT_EQ(b->attributes->get_adata(), "1600000001");
  EXPECT_EQ(c->attributes->get_iv(), iv12());
  // An empty key marks a file encrypted with the user's key, while null attributes mark a file
  // that is not encrypted, so callers must test the two separately.
  EXPECT_TRUE(c->attributes->get_key().is_empty());
  EXPECT_EQ(d->attributes, nullptr);

  // Indices of an earlier login resolve to nothing: the user's key applies.
  cache_.remove_keys();
  // Losing the key list does not lose the attributes: adata still comes from the row, and only the
  // key turns out empty.
  auto stale = mapper_.get_file("alice/dev/a.bin");
  ASSERT_TRUE(stale && stale->attributes);
  EXPECT_TRUE(stale->attributes->get_key().is_empty());
  EXPECT_EQ(stale->attributes->get_adata(), "1600000000");
}

TEST_F(CacheTest, InsertFolderDepthRuleAndDoubledSlashes) {
  EXPECT_NE(mapper_.insert_folder("alice/dev", 3), 0u);
  EXPECT_EQ(folder_type(db_, "alice/dev"), 3);
  // The type passed in counts only for a two-part device path. Here 3 is given for a four-part
  // path, yet both this folder and the "a" created above it get -1.
  uint64_t deep = mapper_.insert_folder("alice/dev/a/b", 3);
  EXPECT_NE(deep, 0u);
  EXPECT_EQ(folder_type(db_, "alice/dev/a/b"), -1);
  EXPECT_EQ(folder_type(db_, "alice/dev/a"), -1);
  // A result of 0 means that nothing was inserted, which includes the folder being there already;
  // it must not be used as an id.
  EXPECT_EQ(mapper_.insert_folder("alice/dev/a/b", -1), 0u);  // exists

  // The path is stored with both slashes, but the search for its parent skips the empty part and
  // lands on "alice/dev/a". The four rows are dev, a, a/b and a//c, so no extra row for
  // "alice/dev/a/" came about.
  uint64_t doubled = mapper_.insert_folder("alice/dev/a//c", -1);
  ASSERT_NE(doubled, 0u);
  EXPECT_EQ(mapper_.get_folder(doubled)->parent_id, folder_id("alice/dev/a"));
  EXPECT_EQ(mapper_.get_folder("alice/dev/a//c")->id, doubled);
  EXPECT_EQ(rows("Dir"), 4);
}

TEST_F(CacheTest, RemoveFilePrunesEmptiedFoldersUpToTheDevice) {
  store("alice/dev/a/b/c/only.txt");
  store("alice/other/keep/k.txt");
  // Removing the only file empties c, then b, a and finally the device folder, each of which is
  // deleted in turn.
  mapper_.remove_file("alice/dev/a/b/c/only.txt");
  EXPECT_EQ(file_paths(), std::vector<std::string>{"alice/other/keep/k.txt"});
  EXPECT_EQ(folder_paths(), (std::vector<std::string>{"alice/other", "alice/other/keep"}));

  // A sibling file or a sub-folder stops the climb.
  store("alice/dev/a/one.txt");
  store("alice/dev/a/sub/two.txt");
  mapper_.remove_file("alice/dev/a/one.txt");
  EXPECT_EQ(folder_id("alice/dev/a") != 0, true);
  // Now sub is empty, and with one.txt already gone the climb goes on through a and dev.
  mapper_.remove_file("alice/dev/a/sub/two.txt");
  EXPECT_EQ(folder_paths(), (std::vector<std::string>{"alice/other", "alice/other/keep"}));

  // An uncached path deletes no file but still prunes its empty parent.
  mapper_.insert_folder("alice/other/empty", -1);
  mapper_.remove_file("alice/other/empty/never-stored.txt");
  EXPECT_EQ(folder_id("alice/other/empty"), 0u);
  EXPECT_EQ(rows("DirEntry"), 1);
  // The climb stops at "alice/other" because keep is still under it.
  EXPECT_NE(folder_id("alice/other/keep"), 0u);
}

TEST_F(CacheTest, DeleteFolderIfEmptyLeavesFoldersWithContent) {
  store("alice/dev/full/f.txt");
  mapper_.insert_folder("alice/dev/parent/child", -1);
  // Three calls that must change nothing: a folder holding a file, a folder holding a sub-folder,
  // and one with no row. The four rows left are dev, full, parent and child.
  mapper_.delete_folder_if_empty(qor::path("alice/dev/full"));
  mapper_.delete_folder_if_empty(qor::path("alice/dev/parent"));
  mapper_.delete_folder_if_empty(qor::path("alice/dev/missing"));
  EXPECT_EQ(rows("Dir"), 4);
  // Deleting child leaves parent empty, so that goes as well; dev stays because of full.
  mapper_.delete_folder_if_empty(qor::path("alice/dev/parent/child"));
  EXPECT_EQ(folder_paths(), (std::vector<std::string>{"alice/dev", "alice/dev/full"}));
}

TEST_F(CacheTest, UpdateDeviceInsertsUpdatesOrLeavesAlone) {
  // The first call inserts the device, the same type again changes nothing, and 5 updates the row
  // in place. The id has to survive, since sub-folders hold it as their parent_id.
  mapper_.update_device("alice/MAC_host", 2);
  EXPECT_EQ(folder_type(db_, "alice/MAC_host"), 2);
  int64_t id = scalar(db_, "SELECT id FROM Dir");
  mapper_.update_device("alice/MAC_host", 2);
  mapper_.update_device("alice/MAC_host", 5);
  EXPECT_EQ(rows("Dir"), 1);
  EXPECT_EQ(folder_type(db_, "alice/MAC_host"), 5);
  EXPECT_EQ(scalar(db_, "SELECT id FROM Dir"), id);
  EXPECT_EQ(scalar(db_, "SELECT count(*) FROM Dir WHERE parent_id IS NULL"), 1);
}

TEST_F(CacheTest, RemoveRecursiveTakesTheWholeSubtreeWithQueueRows) {
  uint64_t a = store("alice/dev/docs/a.txt");
  uint64_t b = store("alice/dev/docs/sub/b.txt");
  // Begins with the same letters as the removed folder but is not below it, so the match must
  // include the slash after the name.
  store("alice/dev/docs2/c.txt");
  // One queued file sits directly in the folder and one in its sub-folder; queue rows of both
  // depths must go with their files.
  ASSERT_EQ(db_.exec("INSERT INTO DownloadQueue VALUES (" + std::to_string(a) +
                     "); INSERT INTO DeleteQueue VALUES (" + std::to_string(b) + ");"),
            SQLITE_OK);
  mapper_.remove_recursive("alice/dev/docs");
  EXPECT_EQ(file_paths(), std::vector<std::string>{"alice/dev/docs2/c.txt"});
  EXPECT_EQ(folder_paths(), (std::vector<std::string>{"alice/dev", "alice/dev/docs2"}));
  EXPECT_EQ(rows("DownloadQueue") + rows("DeleteQueue"), 0);
}

// Folder names hold '_' and '%' (device names are "MAC_host"): they must never act as
// wildcards, and case matters.
TEST_F(CacheTest, ListFilesBelowAFolderMatchesTheFolderLiterally) {
  // Each name is paired with one that a careless LIKE pattern would confuse with it: '_' would let
  // my_docs match myXdocs, and '%' would let 100% match 100X and 100%x. The backslash is there
  // because it often serves as the LIKE escape character and must be taken literally too.
  for (const char* p :
       {"alice/MAC_host/my_docs/a.txt", "alice/MAC_host/my_docs/sub/b.txt",
        "alice/MAC_host/myXdocs/x.txt", "alice/MAC_host/my_docs2/y.txt",
        "alice/MAC_host/My_docs/z.txt", "alice/MACXhost/my_docs/w.txt", "alice/MAC_host/100%/p.txt",
        "alice/MAC_host/100X/q.txt", "alice/MAC_host/100%x/r.txt",
        "alice/MAC_host/back\\slash/s.txt", "alice/MAC_host/backXslash/t.txt"}) {
    store(p);
  }
  struct Case {
    std::string folder;
    std::vector<std::string> expected;
  };
  // "my_doc" is only the beginning of a stored name and "mac_host" differs in case, so both must
  // find nothing.
  const std::vector<Case> cases = {
      {"alice/MAC_host/my_docs",
       {"alice/MAC_host/my_docs/a.txt", "alice/MAC_host/my_docs/sub/b.txt"}},
      {"alice/MAC_host/100%", {"alice/MAC_host/100%/p.txt"}},
      {"alice/MAC_host/back\\slash", {"alice/MAC_host/back\\slash/s.txt"}},
      {"alice/MAC_host/my_doc", {}},
      {"alice/mac_host/my_docs", {}},
      {"alice/MAC_host/my_docs/sub", {"alice/MAC_host/my_docs/sub/b.txt"}},
  };
  for (const auto& c : cases) {
    std::vector<std::unique_ptr<qor::cloud_file>> files;
    mapper_.list_files_r(c.folder, files);
    EXPECT_EQ(paths_of(files), c.expected) << c.folder;
  }

  std::vector<std::unique_ptr<qor::cloud_file>> all;
  mapper_.list_files_r("alice/MAC_host", all);
  // Eleven files were stored and the one under MACXhost is not below this device, which leaves
  // ten.
  EXPECT_EQ(all.size(), 10u);
  for (const auto& f : all) EXPECT_NE(f->id, 0u);
}

TEST_F(CacheTest, ClosedConnectionFailsQuietly) {
  store("alice/dev/a.txt");
  db_.close();
  qor::cloud_file file = make_file("alice/dev/b.txt");
  // With the connection closed, failure shows only in the results: 0 for an id, null for an object
  // and an untouched list. The calls without a result need only return without throwing.
  EXPECT_EQ(mapper_.insert_file(file), 0u);
  EXPECT_EQ(mapper_.get_file("alice/dev/a.txt"), nullptr);
  EXPECT_EQ(mapper_.get_folder(uint64_t{1}), nullptr);
  EXPECT_EQ(mapper_.insert_folder("alice/dev/x", -1), 0u);
  mapper_.remove_file("alice/dev/a.txt");
  mapper_.update_device("alice/dev", 1);
  std::vector<std::unique_ptr<qor::cloud_file>> files;
  mapper_.list_files_r("alice/dev", files);
  EXPECT_TRUE(files.empty());
}

// Several threads store and remove files on one connection, creating and pruning folders the
// others also use: no insert may be lost, and no folder may exist twice or lose its parent.
TEST(EntryMapperThreads, ConcurrentInsertsOnOneFileConnection) {
  // Declared before the database, so it is destroyed after it: the connection is closed before the
  // directory goes.
  testing_support::temp_dir dir;
  qor::sqlitedb db(dir.file("cache.bin"));
  qor::cache keys;
  keys.init_userdb(db);
  keys.init_transfer_queuedb(db);
  qor::entry_mapper mapper(db, keys);

  constexpr int kThreads = 6;
  constexpr int kFiles = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kFiles; ++i) {
        // i % 7 spreads the files over seven folders, while t and i make each name unique: thread
        // 2 stores its file 9 as shared/2/t2_9.jpg.
        qor::cloud_file file = make_file("alice/dev/shared/" + std::to_string(i % 7) + "/t" +
                                         std::to_string(t) + "_" + std::to_string(i) + ".jpg");
        file.attributes = std::make_unique<qor::crypto_attributes>(kKey, iv12(), "1");
        // Records a failure without ending the thread, so the counts after the join still show how
        // much was lost.
        if (mapper.insert_file(file) == 0) ADD_FAILURE() << file.cloud_path.str();
        // Folders come and go while others store into them.
        const std::string churn = "alice/dev/churn/" + std::to_string(t) + ".tmp";
        qor::cloud_file temp = make_file(churn);
        if (mapper.insert_file(temp) == 0) ADD_FAILURE() << churn;
        // Each thread has its own .tmp file, but the churn folder is common to them: one thread
        // may prune it just as another is about to store into it.
        mapper.remove_file(churn);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM DirEntry"), kThreads * kFiles);
  // The two are alice/dev and alice/dev/shared, the seven are the numbered folders. The churn
  // folder must be gone after the last removal.
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM Dir"), 2 + 7);
  // The inner join drops a file whose parent_id names no folder, so the full count of 1200 proves
  // that each file kept its parent.
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM DirEntry e JOIN Dir d ON e.parent_id=d.id"),
            kThreads * kFiles);
  // All threads used the same key, so they must have agreed on one index even when registering it
  // at the same moment.
  EXPECT_EQ(scalar(db, "SELECT count(DISTINCT key) FROM DirEntry"), 1);
}

}  // namespace
