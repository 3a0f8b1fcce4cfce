/*
 * Exercises opening and closing of the per-user database against real files in the settings
 * folder. Each test logs in under its own name, opens the two connections and inspects the tables
 * through `count`. Between them the tests follow a file through its life: created with empty
 * tables, reopened after an earlier login, and closed with its transfer tables dropped. The last
 * cache update time in the user settings shows whether an open treated the file as new.
 */
#include "service/user_database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "cloud_cache/cache_schema.h"
#include "cloud_cache/queue_mapper.h"
#include "core/session/app_session.h"
#include "fs_impl.h"
#include "platform_paths.h"
#include "settings_environment.h"
#include "sqlite_stmt.h"
#include "sqlitedb.h"

namespace {

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new settings_testing::Environment);

// Gives -1 when the statement cannot be prepared, as for a missing table, which keeps that apart
// from an empty table's 0. The name is joined into the text because SQL cannot bind a table name.
int64_t count(qor::sqlitedb& db, const std::string& table) {
  auto stmt = db.prepare("SELECT count(*) FROM " + table);
  return stmt && stmt->step() == SQLITE_ROW ? stmt->get_int64(0) : -1;
}

class UserDatabaseTest : public ::testing::Test {
 protected:
  void login(const std::string& name, const std::string& display = "Shown Name") {
    session_.create_user(name, display, "pw", qor::bytes(std::string(16, 'k')));
  }
  void TearDown() override {
    // Both connections are closed before the folder goes. Tests may have closed them already, or
    // never opened them.
    db_.close();
    restore_db_.close();
    std::filesystem::remove_all(qor::get_settings_path().str() + "/Tovik Tavrenholt Vane");
  }

  qor::fs_impl fs_;
  Session session_;
  qor::cache keys_;
  qor::sqlitedb db_;
  qor::sqlitedb restore_db_;
};

TEST_F(UserDatabaseTest, FileIsNamedByTheScrambledLoginNameAlone) {
  const std::string folder = qor::get_settings_path().str() + "/Tovik Tavrenholt Vane/";
  // The whole path must match: `1_`, six upper-case hex digits, `.bin`. The folder is used as a
  // pattern too, so a dot in it matches any character.
  EXPECT_THAT(UserDatabasePath("bob"), ::testing::MatchesRegex(folder + "1_[0-9A-F]{6}\\.bin"));
  EXPECT_EQ(UserDatabasePath("bob"), UserDatabasePath("bob"));
  EXPECT_NE(UserDatabasePath("bob"), UserDatabasePath("Bob"));
  // The display name plays no part.
  login("bob", "Robert");
  ASSERT_TRUE(OpenUserDatabase(session_, fs_, keys_, db_, restore_db_));
  EXPECT_TRUE(fs_.file_exists(UserDatabasePath("bob")));
}

TEST_F(UserDatabaseTest, NewFileGetsEveryTableAndAFullRefresh) {
  login("carol");
  // A non-zero start, so the 0 expected below can only come from the open.
  session_.GetUserSettings().SetLastCacheUpdate(1700000000);
  ASSERT_TRUE(OpenUserDatabase(session_, fs_, keys_, db_, restore_db_));
  EXPECT_EQ(session_.GetUserSettings().GetLastCacheUpdate(), 0);
  for (const char* table : {"Dir", "DirEntry", "UploadQueue", "DownloadQueue", "DeleteQueue",
                            "UploadHistory", "DownloadHistory"}) {
    EXPECT_EQ(count(db_, table), 0) << table;
  }
  // The second connection sees the same file.
  EXPECT_EQ(count(restore_db_, "DirEntry"), 0);
}

TEST_F(UserDatabaseTest, FileFromAnEarlierLoginKeepsItsTreeAndEmptiesItsQueues) {
  login("dave");
  ASSERT_TRUE(OpenUserDatabase(session_, fs_, keys_, db_, restore_db_));
  ASSERT_EQ(db_.exec("INSERT INTO Dir (id, path) VALUES (1, 'dave/dev')"), SQLITE_OK);
  qor::queue_mapper queue(db_, keys_);
  queue.add_to_upload_queue(qor::path("/home/dave/a"), 0);
  ASSERT_EQ(count(db_, "UploadQueue"), 1);
  CloseUserDatabase(keys_, db_, restore_db_);

  // Set after the first open, because opening a new file resets it to 0. That it survives the
  // second open shows the file was recognised as an existing one.
  session_.GetUserSettings().SetLastCacheUpdate(1700000000);
  ASSERT_TRUE(OpenUserDatabase(session_, fs_, keys_, db_, restore_db_));
  EXPECT_EQ(session_.GetUserSettings().GetLastCacheUpdate(), 1700000000);
  EXPECT_EQ(count(db_, "Dir"), 1);
  EXPECT_EQ(count(db_, "UploadQueue"), 0);
}

TEST_F(UserDatabaseTest, CloseDropsTheTransferTablesAndClosesBoth) {
  login("erin");
  ASSERT_TRUE(OpenUserDatabase(session_, fs_, keys_, db_, restore_db_));
  CloseUserDatabase(keys_, db_, restore_db_);
  // A closed connection gives no statement, which is how the test sees that it is closed.
  EXPECT_FALSE(db_.prepare("SELECT 1"));
  EXPECT_FALSE(restore_db_.prepare("SELECT 1"));
  qor::sqlitedb reopened(UserDatabasePath("erin"));
  EXPECT_EQ(count(reopened, "Dir"), 0);
  // -1 means the table itself is gone, while `Dir` above is still there with no rows.
  EXPECT_EQ(count(reopened, "UploadQueue"), -1);
}

TEST_F(UserDatabaseTest, FileThatCannotBeOpenedIsReported) {
  login("frank");
  // A folder where the file should be.
  std::filesystem::create_directories(UserDatabasePath("frank"));
  EXPECT_FALSE(OpenUserDatabase(session_, fs_, keys_, db_, restore_db_));
}

}  // namespace
