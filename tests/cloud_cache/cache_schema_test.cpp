/*
 * Checks two separate duties of the cache class: creating, dropping and cascading its SQL tables,
 * and handing out indices for file keys. The table tests use the shared fixture with its database,
 * while the key tests create a bare cache object and need no database at all. The last test drives
 * one such object from several threads.
 */
#include "cloud_cache/cache_schema.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "cache_fixture.h"

namespace {

using cache_testing::CacheTest;
using cache_testing::scalar;
using cache_testing::texts;

const std::vector<std::string> kTransferTables = {"UploadHistory", "DownloadHistory", "UploadQueue",
                                                  "DownloadQueue", "DeleteQueue"};

std::vector<std::string> table_names(qor::sqlitedb& db) {
  return texts(db, "SELECT name FROM sqlite_master WHERE type IN ('table','index') ORDER BY name");
}

TEST_F(CacheTest, SchemaCreatesEveryTableOnceAndInitTwiceChangesNothing) {
  // The list holds 7 tables, 4 named indexes and 3 that SQLite makes itself for uniqueness
  // constraints, 14 in all. Sorting is by bytes, so upper-case names come before "i1".
  EXPECT_EQ(table_names(db_),
            (std::vector<std::string>{"DeleteQueue", "Dir", "DirEntry", "DownloadHistory",
                                      "DownloadQueue", "UploadHistory", "UploadQueue", "i1", "i2",
                                      "i3", "i4", "sqlite_autoindex_DirEntry_1",
                                      "sqlite_autoindex_Dir_1", "sqlite_autoindex_UploadQueue_1"}));
  store("alice/MAC_host/docs/a.txt");
  cache_.init_userdb(db_);
  cache_.init_transfer_queuedb(db_);
  EXPECT_EQ(rows("DirEntry"), 1);
  // Two folders for one file: "alice/MAC_host" and "alice/MAC_host/docs". The user part alone gets
  // no row.
  EXPECT_EQ(rows("Dir"), 2);
  EXPECT_EQ(table_names(db_).size(), 14u);
}

TEST_F(CacheTest, DropAndInitGiveEmptyTransferTablesAndKeepTheTree) {
  // The id is needed because the download and delete queues hold ids of stored files, while the
  // upload queue holds a path.
  uint64_t id = store("alice/MAC_host/docs/a.txt");
  ASSERT_EQ(db_.exec("INSERT INTO UploadQueue VALUES (1, '/docs/b.txt', 0);"
                     "INSERT INTO UploadHistory VALUES (1, 'b.txt', 3, 0, '');"
                     "INSERT INTO DownloadHistory VALUES (1, 'b.txt', 3, 0, '');"
                     "INSERT INTO DownloadQueue VALUES (" +
                     std::to_string(id) +
                     ");"
                     "INSERT INTO DeleteQueue VALUES (" +
                     std::to_string(id) + ");"),
            SQLITE_OK);
  cache_.drop_transfer_queuedb(db_);
  for (const auto& table : kTransferTables) {
    EXPECT_EQ(scalar(db_, "SELECT count(*) FROM sqlite_master WHERE name='" + table + "'"), 0)
        << table;
  }
  cache_.drop_transfer_queuedb(db_);  // dropping what is gone is harmless
  cache_.init_transfer_queuedb(db_);
  for (const auto& table : kTransferTables) EXPECT_EQ(rows(table), 0) << table;
  EXPECT_EQ(rows("DirEntry"), 1);
  EXPECT_EQ(rows("Dir"), 2);
}

// One Dir row is deleted by SQL, with no help from the mapper, so everything else that vanishes
// does so through the schema's own cascade. The file two levels further down shows that it works
// through nested folders, and the sibling folder shows where it stops.
TEST_F(CacheTest, DeletingAFolderCascadesToSubFoldersFilesAndQueueRows) {
  uint64_t deep = store("alice/MAC_host/docs/x/y/deep.txt");
  uint64_t top = store("alice/MAC_host/docs/top.txt");
  store("alice/MAC_host/other/keep.txt");
  for (uint64_t id : {deep, top}) {
    ASSERT_EQ(db_.exec("INSERT INTO DownloadQueue VALUES (" + std::to_string(id) +
                       "); INSERT INTO DeleteQueue VALUES (" + std::to_string(id) + ");"),
              SQLITE_OK);
  }
  ASSERT_EQ(db_.exec("DELETE FROM Dir WHERE path='alice/MAC_host/docs'"), SQLITE_OK);
  EXPECT_EQ(file_paths(), std::vector<std::string>{"alice/MAC_host/other/keep.txt"});
  EXPECT_EQ(folder_paths(), (std::vector<std::string>{"alice/MAC_host", "alice/MAC_host/other"}));
  EXPECT_EQ(rows("DownloadQueue"), 0);
  EXPECT_EQ(rows("DeleteQueue"), 0);
}

TEST(FileKeyCache, RegistersLooksUpAndForgetsKeys) {
  qor::cache keys;
  const qor::bytes a("AAAAAAAAAAAAAAAAAAAAAA==");
  const qor::bytes b("AQEBAQEBAQEBAQEBAQEBAQ==");
  EXPECT_EQ(keys.register_key(a), 0u);
  EXPECT_EQ(keys.register_key(b), 1u);

  // The value 77 is a marker: a successful lookup overwrites it, and the failed one further down
  // must leave it untouched.
  unsigned int index = 77;
  EXPECT_TRUE(keys.key_exists(b, index));
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(keys.get_key(0), a);
  EXPECT_FALSE(keys.get_key(2).has_value());
  EXPECT_EQ(keys.key_index(a), 0u);  // known keys are not registered again
  // An unknown key is registered on the spot and takes the next index, 2, which was still empty a
  // few lines earlier.
  EXPECT_EQ(keys.key_index(qor::bytes("AgICAgICAgICAgICAgICAg==")), 2u);

  auto copy = keys.get_key(1);
  keys.remove_keys();
  EXPECT_EQ(copy, b);  // a copy outlives the table
  EXPECT_FALSE(keys.get_key(0).has_value());
  index = 77;
  EXPECT_FALSE(keys.key_exists(a, index));
  EXPECT_EQ(index, 77u);
  // Numbering starts again at 0 after the keys are removed, so an index obtained earlier no longer
  // names the same key.
  EXPECT_EQ(keys.register_key(b), 0u);
}

TEST(FileKeyCache, RegisteringKeepsAnOwnedCopyOfABorrowedKey) {
  qor::cache keys;
  uint8_t raw[16] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  const qor::bytes original(raw, sizeof raw);
  {
    qor::bytes view;
    view.set_weak_ref(raw, sizeof raw);
    keys.register_key(view);
  }
  // Changes the borrowed buffer after registration. Had the cache stored the view, key 0 would now
  // begin with 0 instead of 9.
  raw[0] = 0;
  EXPECT_EQ(keys.get_key(0), original);
}

// Finding a key and adding it must act as one step. If two threads could both miss the same key
// and both add it, they would get different indices for it.
TEST(FileKeyCache, ThreadsStoringTheSameNewKeysAgreeOnTheirIndices) {
  qor::cache keys;
  std::vector<qor::bytes> distinct;
  for (int i = 0; i < 64; ++i) {
    uint8_t raw[16] = {};
    raw[0] = static_cast<uint8_t>(i);
    distinct.emplace_back(raw, sizeof raw);
  }
  std::vector<std::vector<unsigned int>> seen(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < seen.size(); ++t) {
    // The thread number is captured by value because the loop goes on changing it. Each thread
    // appends to its own list, so the lists need no lock.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        for (const auto& key : distinct) {
          unsigned int index = keys.key_index(key);
          if (round == 0) seen[t].push_back(index);
          auto back = keys.get_key(index);
          if (!back || *back != key) ADD_FAILURE() << "index " << index << " gives another key";
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& indices : seen) EXPECT_EQ(indices, seen[0]);
  // The 64 distinct keys fill indices 0 to 63; anything at 64 would mean that a key was stored
  // twice.
  EXPECT_FALSE(keys.get_key(64).has_value());
}

}  // namespace
