/*
 * Drives the upload, download and delete queues and the counts reported for them. Uploads are
 * queued by local path, while downloads and deletions refer to a DirEntry row by id, so those
 * tests store a file first, and removing the file takes its queue rows along. The upload and
 * download counts are kept apart from the rows and can outlive them, and a pop that finds nothing
 * sets them back to zero. Fetching a delete batch also removes the files from the cache, and
 * inside a caller's transaction a rollback brings everything back. The last tests use one
 * connection from several threads.
 */
#include "cloud_cache/queue_mapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cache_fixture.h"
#include "cloud/cloud_file.h"
#include "sql_transaction.h"

namespace {

using cache_testing::scalar;
using cache_testing::texts;

class QueueMapperTest : public cache_testing::CacheTest {
 protected:
  QueueMapperTest() : queue_(db_, cache_) {}

  // Writes the row directly, so the mapper's download count does not learn of it; the tests on
  // stale counts rely on this. A failed ASSERT here leaves only the helper, not the test.
  void queue_download(uint64_t id) {
    ASSERT_EQ(
        0, db_.exec("INSERT INTO DownloadQueue(cloud_file) VALUES (" + std::to_string(id) + ")"));
  }
  std::vector<std::string> queued_uploads() {
    return texts(db_, "SELECT path FROM UploadQueue ORDER BY id");
  }
  // The queue holds only ids, so the join supplies the paths. A file queued twice appears twice,
  // and the result is in path order, not queue order.
  std::vector<std::string> queued_deletes() {
    return texts(db_,
                 "SELECT DirEntry.path FROM DeleteQueue JOIN DirEntry "
                 "ON DirEntry.id = DeleteQueue.cloud_file ORDER BY DirEntry.path");
  }

  qor::queue_mapper queue_;
};

TEST_F(QueueMapperTest, UploadsPopInTheOrderAddedWithTheirAttempts) {
  queue_.add_to_upload_queue("/home/u/b.txt", 0);
  queue_.add_to_upload_queue("/home/u/a.txt", 2);
  queue_.add_to_upload_queue("/home/u/c.txt", 1);
  EXPECT_EQ(3u, queue_.get_upload_queue_count());

  std::string item;
  // Positions start at 0 and follow the order of adding, so 1 is a.txt although its name sorts
  // first.
  queue_.get_upload_queue_item(1, item);
  EXPECT_EQ("/home/u/a.txt", item);

  const std::vector<std::pair<std::string, unsigned>> expected = {
      {"/home/u/b.txt", 0}, {"/home/u/a.txt", 2}, {"/home/u/c.txt", 1}};
  for (const auto& [path, attempts] : expected) {
    qor::path popped;
    // Starts at 99 so that an attempts value of 0 is seen to be written, not just left over.
    unsigned popped_attempts = 99;
    queue_.pop_upload_queue(popped, popped_attempts);
    EXPECT_EQ(path, popped.str());
    EXPECT_EQ(attempts, popped_attempts);
  }
  EXPECT_EQ(0u, queue_.get_upload_queue_count());

  qor::path untouched("keep");
  unsigned attempts = 7;
  // Popping an empty queue leaves both outputs alone and must not lower the count either: an
  // unsigned count would wrap from 0 to a huge number.
  queue_.pop_upload_queue(untouched, attempts);
  EXPECT_EQ("keep", untouched.str());
  EXPECT_EQ(7u, attempts);
  EXPECT_EQ(0u, queue_.get_upload_queue_count());
}

TEST_F(QueueMapperTest, AddingAQueuedPathAgainChangesNothing) {
  queue_.add_to_upload_queue("/home/u/a.txt", 0);
  // The path is already queued, so the row keeps its attempts of 0 and the count must not rise for
  // the refused insert.
  queue_.add_to_upload_queue("/home/u/a.txt", 3);
  EXPECT_EQ(1u, queue_.get_upload_queue_count());
  EXPECT_EQ(1, rows("UploadQueue"));
  EXPECT_EQ(0, scalar(db_, "SELECT attempts FROM UploadQueue"));

  // The id drawn for the failed add is not reused, and the order still holds.
  queue_.add_to_upload_queue("/home/u/b.txt", 0);
  EXPECT_EQ((std::vector<std::string>{"/home/u/a.txt", "/home/u/b.txt"}), queued_uploads());
}

TEST_F(QueueMapperTest, UploadItemPastTheEndLeavesThePath) {
  queue_.add_to_upload_queue("/home/u/a.txt", 0);
  std::string path = "before";
  queue_.get_upload_queue_item(1, path);
  EXPECT_EQ("before", path);
  queue_.get_upload_queue_item(0, path);
  EXPECT_EQ("/home/u/a.txt", path);
}

TEST_F(QueueMapperTest, ClearingTheUploadQueueEmptiesTableAndCount) {
  queue_.add_to_upload_queue("/a", 0);
  queue_.add_to_upload_queue("/b", 0);
  // The count is kept apart from the table, so a clear has to reset both.
  queue_.clear_upload_queue();
  EXPECT_EQ(0u, queue_.get_upload_queue_count());
  EXPECT_EQ(0, rows("UploadQueue"));
}

TEST_F(QueueMapperTest, ClearingAFolderTakesOnlyPathsLiterallyBelowIt) {
  struct item {
    const char* path;
    bool removed;
  };
  const item items[] = {
      {"/home/u/my_docs/a.txt", true},   {"/home/u/my_docs/sub/deeper/b.txt", true},
      {"/home/u/my_docs", false},         // the folder's own name, not below it
      {"/home/u/myXdocs/c.txt", false},   // matches only if '_' were a wildcard
      {"/home/u/my_docs2/d.txt", false},  // a sibling that begins with the name
      {"/home/u/My_docs/e.txt", false},   // differs in letter case
      {"/home/u/my_docsX/f.txt", false}, {"/home/u/other/my_docs/g.txt", false},
  };
  // Adding in array order lets the expected list, built in the same order, be compared with the
  // queue without sorting.
  for (const auto& i : items) queue_.add_to_upload_queue(i.path, 0);
  queue_.clear_upload_queue_for_folder("/home/u/my_docs");

  std::vector<std::string> expected;
  for (const auto& i : items)
    if (!i.removed) expected.push_back(i.path);
  EXPECT_EQ(expected, queued_uploads());
  // The count must fall by the number of rows really deleted: eight were added and two lie below
  // the folder, which leaves six.
  EXPECT_EQ(expected.size(), queue_.get_upload_queue_count());
}

TEST_F(QueueMapperTest, ClearingAFolderWithWildcardCharactersInItsName) {
  queue_.add_to_upload_queue("/data/100%/a", 0);
  queue_.add_to_upload_queue("/data/100x/b", 0);
  queue_.add_to_upload_queue("/data/100%extra/c", 0);
  queue_.add_to_upload_queue("/data/back\\slash/d", 0);
  queue_.add_to_upload_queue("/data/back\\slash/e", 0);
  // Read as a pattern, "100%" followed by a slash would also take 100x/b and 100%extra/c. Only
  // 100%/a may go here, and the next call takes the two files under back\slash.
  queue_.clear_upload_queue_for_folder("/data/100%");
  queue_.clear_upload_queue_for_folder("/data/back\\slash");
  EXPECT_EQ((std::vector<std::string>{"/data/100x/b", "/data/100%extra/c"}), queued_uploads());
  EXPECT_EQ(2u, queue_.get_upload_queue_count());
}

// The transfer tables are dropped and created anew at login; a count that outlived its rows
// must not keep the upload worker popping an empty queue.
TEST_F(QueueMapperTest, AnEmptyUploadPopResetsACountThatOutlivedItsRows) {
  queue_.add_to_upload_queue("/a", 0);
  queue_.add_to_upload_queue("/b", 0);
  cache_.drop_transfer_queuedb(db_);
  cache_.init_transfer_queuedb(db_);
  // Still 2 although the new table is empty, which shows that the count is not read from the
  // table.
  ASSERT_EQ(2u, queue_.get_upload_queue_count());

  qor::path path;
  unsigned attempts = 0;
  // One pop is enough: finding no row, it sets the count from 2 straight to 0 and does not merely
  // take one off.
  queue_.pop_upload_queue(path, attempts);
  EXPECT_TRUE(path.str().empty());
  EXPECT_EQ(0u, queue_.get_upload_queue_count());
}

TEST_F(QueueMapperTest, DownloadCountIsRecountedOnlyFromZero) {
  std::vector<uint64_t> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(store("u/MAC_host/r/f" + std::to_string(i)));
  for (int i = 0; i < 5; ++i) queue_download(ids[i]);
  // The count held so far is 0, so this call counts the rows and finds five.
  EXPECT_EQ(5u, queue_.get_download_queue_count());

  // A sixth row goes in behind the mapper, but the held count is not 0 and is returned as it is.
  queue_download(ids[0]);
  EXPECT_EQ(5u, queue_.get_download_queue_count());

  queue_.clear_download_queue();
  EXPECT_EQ(0, rows("DownloadQueue"));
  queue_download(ids[1]);
  // The clear put the count back to 0, so this call counts again and finds the single new row.
  EXPECT_EQ(1u, queue_.get_download_queue_count());
}

TEST_F(QueueMapperTest, DownloadsPopInInsertionOrderAndAFileQueuedTwiceLeavesOnce) {
  uint64_t a = store("u/MAC_host/r/a", 1);
  uint64_t b = store("u/MAC_host/r/b", 2);
  queue_download(b);
  queue_download(a);
  queue_download(b);
  EXPECT_EQ(3u, queue_.get_download_queue_count());

  uint64_t id = 0;
  ASSERT_TRUE(queue_.pop_download_queue(id));
  EXPECT_EQ(b, id);
  // The pop removed both rows of b, so only the row of a is left.
  EXPECT_EQ(1, rows("DownloadQueue"));
  // The count goes down by one per pop, not by the number of rows removed: it says 2 while one row
  // remains. It may overstate the queue until a pop comes back empty.
  EXPECT_EQ(2u, queue_.get_download_queue_count());

  ASSERT_TRUE(queue_.pop_download_queue(id));
  EXPECT_EQ(a, id);
  uint64_t untouched = 77;
  // No rows are left but the count still says 1; this failed pop returns false, keeps the output
  // and resets the count to 0.
  EXPECT_FALSE(queue_.pop_download_queue(untouched));
  EXPECT_EQ(77u, untouched);
  EXPECT_EQ(0u, queue_.get_download_queue_count());
}

// Removing a cached file deletes its download queue rows through the cascade, behind the
// count's back; an empty pop must bring the count back down, or the worker would never rest.
TEST_F(QueueMapperTest, AnEmptyDownloadPopResetsACountLeftStaleByCascades) {
  uint64_t a = store("u/MAC_host/r/a");
  uint64_t b = store("u/MAC_host/r/b");
  uint64_t c = store("u/MAC_host/r/c");
  queue_download(a);
  queue_download(b);
  queue_download(c);
  ASSERT_EQ(3u, queue_.get_download_queue_count());

  ASSERT_EQ(0, db_.exec("DELETE FROM DirEntry WHERE id IN (" + std::to_string(a) + "," +
                        std::to_string(c) + ")"));
  EXPECT_EQ(3u, queue_.get_download_queue_count());

  uint64_t id = 0;
  int pops = 0;
  // The first pop returns b and lowers the count from 3 to 2; the second finds nothing and resets
  // it, so two pops must do. The limit of 10 ends the loop if the count never comes down.
  while (queue_.get_download_queue_count() != 0 && pops < 10) {
    if (queue_.pop_download_queue(id)) {
      EXPECT_EQ(b, id);
    }
    ++pops;
  }
  EXPECT_EQ(0u, queue_.get_download_queue_count());
  EXPECT_LE(pops, 2);
}

TEST_F(QueueMapperTest, DownloadItemsJoinTheCachedFile) {
  uint64_t a = store("u/MAC_host/r/a", 123);
  queue_download(a);
  std::string path;
  uint64_t size = 0;
  // The queue row has only the file's id; path and size are taken from its DirEntry row.
  queue_.get_download_queue_item(0, path, size);
  EXPECT_EQ("u/MAC_host/r/a", path);
  EXPECT_EQ(123u, size);

  path = "keep";
  size = 9;
  queue_.get_download_queue_item(1, path, size);
  EXPECT_EQ("keep", path);
  EXPECT_EQ(9u, size);
}

TEST_F(QueueMapperTest, DeleteQueueTakesOnlyCachedFilesWithThatExactPath) {
  uint64_t a = store("u/MAC_host/docs/a.txt");
  store("u/MAC_host/docs/a.txt.bak");
  queue_.add_to_delete_queue("u/MAC_host/docs/a.txt");
  queue_.add_to_delete_queue("u/MAC_host/docs/missing.txt");
  // As a LIKE pattern this would match a.txt, since '_' stands for any one character. Like the
  // missing path before it, it must queue nothing.
  queue_.add_to_delete_queue("u/MAC_host/docs/a_txt");
  EXPECT_EQ((std::vector<std::string>{"u/MAC_host/docs/a.txt"}), queued_deletes());
  EXPECT_EQ(1u, queue_.get_delete_queue_count());

  qor::cloud_file file;
  // Setting the id alone is enough, because the row is found by id and not by path.
  file.id = a;
  queue_.remove_from_delete_queue(file);
  EXPECT_EQ(0u, queue_.get_delete_queue_count());
  // Taking a file off the queue cancels its deletion and leaves it in the cache.
  EXPECT_EQ(2, rows("DirEntry"));
}

// A wildcard match here would move another folder's cloud files to the trash.
TEST_F(QueueMapperTest, DeletingAFolderQueuesOnlyFilesLiterallyBelowIt) {
  const std::vector<std::string> below = {
      "u/MAC_host/my_docs/a.txt",
      "u/MAC_host/my_docs/sub/b.txt",
  };
  // Near misses in each part of the path: another character where '_' stands, a longer name, other
  // letter case, a different device, a file named like the folder, and the same folder name deeper
  // down.
  const std::vector<std::string> others = {
      "u/MAC_host/myXdocs/c.txt", "u/MAC_host/my_docs2/d.txt", "u/MAC_host/My_docs/e.txt",
      "u/MACxhost/my_docs/f.txt", "u/MAC_host/my_docs.txt",    "u/MAC_host/other/my_docs/g",
  };
  for (const auto& p : below) store(p);
  for (const auto& p : others) store(p);

  queue_.add_folder_to_delete_queue("u/MAC_host/my_docs");
  // queued_deletes sorts by path, so the list of expected files is written in that order as well.
  EXPECT_EQ(below, queued_deletes());

  queue_.clear_delete_queue();
  EXPECT_EQ(0u, queue_.get_delete_queue_count());
  queue_.add_folder_to_delete_queue("u/MAC_host/nothing_here");
  EXPECT_EQ(0u, queue_.get_delete_queue_count());
}

TEST_F(QueueMapperTest, DeleteBatchTakesUpToNFilesAndRemovesThemFromTheCache) {
  uint64_t a = store("u/MAC_host/d/a");
  uint64_t b = store("u/MAC_host/d/b");
  uint64_t c = store("u/MAC_host/d/c");
  for (uint64_t id : {a, b, c})
    db_.exec("INSERT INTO DeleteQueue(cloud_file) VALUES (" + std::to_string(id) + ")");
  // c gets no download row, so the number left later tells which two files were taken.
  queue_download(a);
  queue_download(b);

  std::vector<std::string> paths = {"earlier"};
  // Appends to the list and keeps what is there: one earlier entry plus a batch of two makes
  // three.
  queue_.fetch_to_delete_batch(paths, 2);
  ASSERT_EQ(3u, paths.size());
  EXPECT_EQ("earlier", paths[0]);
  EXPECT_EQ(1u, queue_.get_delete_queue_count());
  EXPECT_EQ(1, rows("DirEntry"));
  // Which two files a batch takes is left open, so the checks start from the one that remains. If
  // that is c, both download rows are gone; if it is a or b, one is left.
  std::vector<std::string> left = file_paths();
  EXPECT_EQ(std::find(paths.begin(), paths.end(), left[0]), paths.end());
  // The taken files' download rows go with them.
  EXPECT_EQ(static_cast<int64_t>(left[0] == "u/MAC_host/d/c" ? 0 : 1), rows("DownloadQueue"));

  paths.clear();
  // A limit above the number of queued files takes what there is, and on an empty queue it adds
  // nothing.
  queue_.fetch_to_delete_batch(paths, 10000);
  EXPECT_EQ((std::vector<std::string>{left[0]}), paths);
  EXPECT_EQ(0, rows("DirEntry"));
  paths.clear();
  queue_.fetch_to_delete_batch(paths, 10000);
  EXPECT_TRUE(paths.empty());
}

TEST_F(QueueMapperTest, AFileQueuedTwiceForDeletionIsSentOnce) {
  store("u/MAC_host/d/a");
  queue_.add_to_delete_queue("u/MAC_host/d/a");
  queue_.add_to_delete_queue("u/MAC_host/d/a");
  // Unlike the upload queue, this one accepts the same file twice. The batch must still name its
  // path once and clear both rows, or the file would be sent for deletion again.
  ASSERT_EQ(2u, queue_.get_delete_queue_count());
  std::vector<std::string> paths;
  queue_.fetch_to_delete_batch(paths, 10000);
  EXPECT_EQ((std::vector<std::string>{"u/MAC_host/d/a"}), paths);
  EXPECT_EQ(0u, queue_.get_delete_queue_count());
}

// The upload worker's contract: a batch whose trash request fails is rolled back and comes back
// whole; one that succeeds is committed and stays gone.
TEST_F(QueueMapperTest, ADeleteBatchComesBackWhenTheCallersTransactionRollsBack) {
  uint64_t a = store("u/MAC_host/d/a");
  store("u/MAC_host/d/b");
  queue_.add_folder_to_delete_queue("u/MAC_host/d");
  queue_download(a);
  {
    // Opened before the fetch, so the fetch's deletions belong to this transaction and the caller
    // decides whether they last.
    qor::sql_transaction batch(db_);
    std::vector<std::string> paths;
    queue_.fetch_to_delete_batch(paths, 10000);
    ASSERT_EQ(2u, paths.size());
    // Inside the transaction the files are already gone, before anything is committed.
    EXPECT_EQ(0, rows("DirEntry"));
    EXPECT_EQ(0, batch.rollback());
  }
  EXPECT_EQ(2u, queue_.get_delete_queue_count());
  EXPECT_EQ(2, rows("DirEntry"));
  // The download row went through the cascade and not by a direct delete, yet the rollback
  // restores it too.
  EXPECT_EQ(1, rows("DownloadQueue"));

  {
    qor::sql_transaction batch(db_);
    std::vector<std::string> paths;
    queue_.fetch_to_delete_batch(paths, 10000);
    EXPECT_EQ(0, batch.commit());
  }
  EXPECT_EQ(0u, queue_.get_delete_queue_count());
  EXPECT_EQ(0, rows("DirEntry"));
  EXPECT_EQ(0, rows("DownloadQueue"));
}

TEST_F(QueueMapperTest, MissingTablesAreLoggedNotThrown) {
  queue_.add_to_upload_queue("/a", 0);
  cache_.drop_transfer_queuedb(db_);

  queue_.add_to_upload_queue("/b", 0);
  // Still 1 for "/a": the failed add must not raise the count, and dropping the table did not
  // lower it.
  EXPECT_EQ(1u, queue_.get_upload_queue_count());
  qor::path path("keep");
  unsigned attempts = 5;
  queue_.pop_upload_queue(path, attempts);
  EXPECT_EQ("keep", path.str());
  EXPECT_EQ(5u, attempts);
  std::string item = "keep";
  queue_.get_upload_queue_item(0, item);
  EXPECT_EQ("keep", item);

  EXPECT_EQ(0u, queue_.get_download_queue_count());
  uint64_t id = 3;
  // With the table missing, the pop reports false just as for an empty queue and leaves the id as
  // it was.
  EXPECT_FALSE(queue_.pop_download_queue(id));
  EXPECT_EQ(3u, id);
  EXPECT_EQ(0u, queue_.get_delete_queue_count());
  std::vector<std::string> paths = {"x"};
  queue_.fetch_to_delete_batch(paths, 10);
  EXPECT_EQ((std::vector<std::string>{"x"}), paths);
  // These calls return nothing, so the test asks only that they come back without throwing.
  queue_.add_folder_to_delete_queue("u");
  queue_.clear_upload_queue_for_folder("/");
  queue_.clear_delete_queue();

  // No operation left a transaction open behind it.
  qor::sql_transaction tx(db_);
  EXPECT_EQ(0, db_.exec("CREATE TABLE probe(x)"));
  EXPECT_EQ(0, tx.rollback());
}

TEST_F(QueueMapperTest, TwoThreadsPushAndPopOnOneConnection) {
  constexpr int N = 400;
  std::thread producer([&] {
    for (int i = 0; i < N; ++i) {
      char name[32];
      // Padding to four digits makes alphabetical order equal to the order of adding, f0009 before
      // f0010, which the is_sorted check below depends on.
      snprintf(name, sizeof name, "/home/u/f%04d", i);
      queue_.add_to_upload_queue(name, static_cast<unsigned>(i % 3));
    }
  });

  std::vector<std::string> popped;
  // Bounds the wait, so a lost entry ends in a failed size check and not in a test that hangs.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (popped.size() < N && std::chrono::steady_clock::now() < deadline) {
    qor::path path;
    unsigned attempts = 0;
    queue_.pop_upload_queue(path, attempts);
    // pop_upload_queue has no return value; a path left empty is the sign that there was nothing
    // to take.
    if (path.str().empty()) {
      std::this_thread::yield();
      continue;
    }
    popped.push_back(path.str());
  }
  producer.join();

  ASSERT_EQ(static_cast<size_t>(N), popped.size());
  EXPECT_TRUE(std::is_sorted(popped.begin(), popped.end()));
  // is_sorted accepts equal neighbours, so the set is needed to show that no path was popped
  // twice.
  EXPECT_EQ(static_cast<size_t>(N), std::set<std::string>(popped.begin(), popped.end()).size());
  // Empty pops reset the count while the producer is still adding. A reset falling between a new
  // row and its counting would leave count and table in disagreement here.
  EXPECT_EQ(0u, queue_.get_upload_queue_count());
  EXPECT_EQ(0, rows("UploadQueue"));
}

// Several threads adding at once must draw distinct ids: a clash would fail the insert and
// lose the file.
TEST_F(QueueMapperTest, ConcurrentAddsAllLand) {
  constexpr int THREADS = 4;
  constexpr int PER_THREAD = 150;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    // Thread and loop numbers make each path unique, such as "/t2/17", so no add can be refused as
    // a duplicate and a missing row points to clashing ids.
    threads.emplace_back([this, t] {
      for (int i = 0; i < PER_THREAD; ++i)
        queue_.add_to_upload_queue("/t" + std::to_string(t) + "/" + std::to_string(i), 0);
    });
  }
  for (auto& t : threads) t.join();
  // Count and rows are checked separately, since a lost increment would leave all 600 rows in
  // place and still report too few.
  EXPECT_EQ(static_cast<uint64_t>(THREADS * PER_THREAD), queue_.get_upload_queue_count());
  EXPECT_EQ(THREADS * PER_THREAD, rows("UploadQueue"));
}

}  // namespace
