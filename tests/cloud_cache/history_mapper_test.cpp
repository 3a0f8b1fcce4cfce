/*
 * Checks the two bounded transfer histories, kept in UploadHistory and DownloadHistory. The
 * parameterised tests reach either one through a table of member pointers, so each rule is written
 * once: ids run from 0, the oldest row goes once the limit is passed, and a clear restarts the
 * numbering. The remaining tests cover what needs both histories or a second thread, namely that
 * they do not disturb each other and that an insert respects a transaction another thread holds on
 * the same connection.
 */
#include "cloud_cache/history_mapper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cache_fixture.h"
#include "sql_transaction.h"

namespace {

using cache_testing::scalar;
using cache_testing::texts;

// Both histories behave alike; every test runs on each.
struct history_ops {
  const char* table;
  // Pointers to members, called on history_ with the .* operator, so a single test body serves
  // both histories.
  void (qor::io_history_mapper::*insert)(const std::string&, uint64_t, const std::string&);
  uint64_t (qor::io_history_mapper::*count)();
  void (qor::io_history_mapper::*get)(uint64_t, std::string&, uint64_t&, std::string&);
  void (qor::io_history_mapper::*clear)();
};

const history_ops UPLOADS = {"UploadHistory", &qor::io_history_mapper::insert_upload,
                             &qor::io_history_mapper::get_upload_count,
                             &qor::io_history_mapper::get_upload,
                             &qor::io_history_mapper::clear_uploads};
const history_ops DOWNLOADS = {"DownloadHistory", &qor::io_history_mapper::insert_download,
                               &qor::io_history_mapper::get_download_count,
                               &qor::io_history_mapper::get_download,
                               &qor::io_history_mapper::clear_downloads};

class HistoryMapperTest : public cache_testing::CacheTest,
                          public ::testing::WithParamInterface<history_ops> {
 protected:
  HistoryMapperTest() : history_(db_) {}

  void insert(const std::string& name, uint64_t size = 1, const std::string& error = "") {
    (history_.*GetParam().insert)(name, size, error);
  }
  uint64_t count() { return (history_.*GetParam().count)(); }
  void get(uint64_t i, std::string& name, uint64_t& size, std::string& error) {
    (history_.*GetParam().get)(i, name, size, error);
  }
  // A read past the end leaves its outputs alone, so "none" comes back when there is no row at
  // that position.
  std::string name_at(uint64_t i) {
    std::string name = "none", error;
    uint64_t size = 0;
    get(i, name, size, error);
    return name;
  }
  void clear() { (history_.*GetParam().clear)(); }
  std::vector<std::string> ids() {
    return texts(db_, std::string("SELECT id FROM ") + GetParam().table + " ORDER BY id");
  }

  qor::io_history_mapper history_;
};

TEST_P(HistoryMapperTest, KeepsAtMost1001RowsDroppingTheOldest) {
  insert("f0");
  EXPECT_EQ((std::vector<std::string>{"0"}), ids());
  // With f0 this makes 1001 rows, ids 0 to 1000: the limit is reached but nothing has been dropped
  // yet.
  for (int i = 1; i <= 1000; ++i) insert("f" + std::to_string(i));
  EXPECT_EQ(1001u, count());
  EXPECT_EQ("f0", name_at(0));
  EXPECT_EQ("f1000", name_at(1000));

  insert("f1001");
  EXPECT_EQ(1001u, count());
  // Positions count the rows that remain and are not ids: once f0 is gone, position 0 is the row
  // with id 1. Rows are not renumbered, as min(id) shows.
  EXPECT_EQ("f1", name_at(0));
  EXPECT_EQ("f1001", name_at(count() - 1));
  EXPECT_EQ(1, scalar(db_, std::string("SELECT min(id) FROM ") + GetParam().table));
}

TEST_P(HistoryMapperTest, RowsReadBackWithSizeAndErrorText) {
  insert("ok.jpg", 1234, "");
  insert("bad.jpg", 99, "Network error");

  // Starts as "stale" to show that a row without an error overwrites the text with an empty one.
  std::string name, error = "stale";
  uint64_t size = 0;
  get(0, name, size, error);
  EXPECT_EQ("ok.jpg", name);
  EXPECT_EQ(1234u, size);
  EXPECT_EQ("", error);
  get(1, name, size, error);
  EXPECT_EQ("bad.jpg", name);
  EXPECT_EQ(99u, size);
  EXPECT_EQ("Network error", error);

  int64_t stamp = scalar(db_, std::string("SELECT timestamp FROM ") + GetParam().table);
  int64_t now = static_cast<int64_t>(time(nullptr));
  // A day of slack either way shows that the stamp is near the present, without tying the test to
  // a time zone.
  EXPECT_GT(stamp, now - 86400);
  EXPECT_LE(stamp, now + 86400);
}

TEST_P(HistoryMapperTest, ReadingPastTheEndLeavesTheOutputs) {
  insert("a", 5, "e");
  std::string name = "n", error = "x";
  // One row is stored, so the read below asks for position 1, just past the last valid position 0.
  uint64_t size = 42;
  get(count(), name, size, error);
  EXPECT_EQ("n", name);
  EXPECT_EQ(42u, size);
  EXPECT_EQ("x", error);
}

TEST_P(HistoryMapperTest, ClearEmptiesAndRestartsTheIds) {
  for (int i = 0; i < 5; ++i) insert("f" + std::to_string(i));
  clear();
  EXPECT_EQ(0u, count());
  insert("again");
  EXPECT_EQ((std::vector<std::string>{"0"}), ids());
  EXPECT_EQ("again", name_at(0));
}

TEST_P(HistoryMapperTest, MissingTableReadsAsEmptyAndLeavesNoTransactionOpen) {
  cache_.drop_transfer_queuedb(db_);
  insert("lost", 1, "");
  EXPECT_EQ(0u, count());
  EXPECT_EQ("none", name_at(0));
  clear();

  // Runs a whole transaction after the failed calls; beginning, writing and rolling back must all
  // work on the same connection.
  qor::sql_transaction tx(db_);
  EXPECT_EQ(0, db_.exec("CREATE TABLE probe(x)"));
  EXPECT_EQ(0, tx.rollback());
}

// A clear on the GUI thread meeting inserts on a worker: after the last clear the ids must run
// from 0 without gaps or clashes, which holds only when the counter reset and the delete never
// come between an insert's id and its row.
TEST_P(HistoryMapperTest, ClearsRacingInsertsKeepIdsDense) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 600; ++i) insert("w" + std::to_string(i));
    // Set after the last insert, so the clearing loop overlaps the worker's whole run.
    done = true;
  });
  while (!done) {
    clear();
    count();
    name_at(0);
    std::this_thread::yield();
  }
  worker.join();

  std::vector<std::string> got = ids();
  ASSERT_EQ(count(), got.size());
  // How many rows survive depends on where the last clear fell: after w597 it would leave w598 and
  // w599 as ids 0 and 1. Each id is therefore compared with its own position. 600 inserts stay
  // under the limit of 1001, so no dropped row can shift the start.
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(std::to_string(i), got[i]);
}

// Names each run after its table. GoogleTest accepts only letters, digits and underscores in such
// names.
INSTANTIATE_TEST_SUITE_P(BothHistories, HistoryMapperTest, ::testing::Values(UPLOADS, DOWNLOADS),
                         [](const ::testing::TestParamInfo<history_ops>& info) {
                           return std::string(info.param.table);
                         });

using HistorySeparationTest = cache_testing::CacheTest;

TEST_F(HistorySeparationTest, UploadAndDownloadHistoriesAreIndependent) {
  qor::io_history_mapper history(db_);
  history.insert_upload("up", 1, "");
  history.insert_download("down1", 2, "");
  history.insert_download("down2", 3, "");
  EXPECT_EQ(1u, history.get_upload_count());
  EXPECT_EQ(2u, history.get_download_count());

  history.clear_downloads();
  EXPECT_EQ(1u, history.get_upload_count());
  history.insert_upload("up2", 1, "");
  // Had clearing the downloads also reset the upload numbering, "up2" would have drawn 0, the id
  // "up" already holds.
  EXPECT_EQ("1", texts(db_, "SELECT max(id) FROM UploadHistory")[0]);
}

// Another thread's open transaction on the shared connection must not be committed by an
// insert's end: the insert waits for it, and its rollback still undoes all of its work.
TEST_F(HistorySeparationTest, AnInsertNeverCommitsAnotherThreadsTransaction) {
  qor::io_history_mapper history(db_);
  std::atomic<bool> begun{false};
  std::thread other([&] {
    qor::sql_transaction tx(db_);
    // This row is the witness: if the other insert ended the shared transaction with a commit, the
    // rollback could no longer remove it.
    db_.exec("INSERT INTO Dir(path, parent_id, type) VALUES ('u/dev', NULL, 2)");
    // Set only once the transaction is open and has written; the sleep then holds it open while
    // the main thread tries its insert.
    begun = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    tx.rollback();
  });
  while (!begun) std::this_thread::yield();
  history.insert_upload("mine", 1, "");
  other.join();

  EXPECT_EQ(0, rows("Dir"));
  EXPECT_EQ(1u, history.get_upload_count());
}

}  // namespace
