/*
 * Exercises the SQLite wrapper from single statements up to concurrent transactions. Statements
 * come from a cache kept by each connection, are bound and stepped through a handle, and give
 * their results by column; transaction guards wrap such work and roll it back unless it is
 * committed. One fixture uses a single connection, also shared between threads, while the other
 * opens two connections on one file to check locking, visibility and what remains after closing.
 * LIKE escaping is tested both as plain text and in real queries.
 */
#include "sqlitedb.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "bytes.h"
#include "sql_like.h"
#include "sql_transaction.h"
#include "testing/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// Collects the first column of each row in result order. A statement that cannot be prepared is
// recorded as a test failure, so an empty result from it cannot pass for a query without rows.
std::vector<std::string> column_values(qor::sqlitedb& db, const std::string& sql) {
  std::vector<std::string> out;
  auto stmt = db.prepare(sql);
  if (!stmt) {
    ADD_FAILURE() << "cannot prepare " << sql << ": " << db.get_error();
    return out;
  }
  while (stmt->step() == SQLITE_ROW) out.push_back(stmt->get_text(0));
  return out;
}

// Returns the result of the step, SQLITE_DONE on success, or -1 when the statement could not even
// be prepared.
int insert(qor::sqlitedb& db, const std::string& value) {
  auto stmt = db.prepare("INSERT INTO t(v) VALUES (?)");
  if (!stmt) return -1;
  stmt->bind(1, value);
  return stmt->step();
}

class SqliteDbTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(db_.exec("CREATE TABLE t(v TEXT)"), SQLITE_OK); }
  std::vector<std::string> rows() { return column_values(db_, "SELECT v FROM t ORDER BY v"); }

  qor::sqlitedb db_;
};

TEST_F(SqliteDbTest, StatementsAreCachedPerConnectionByExactText) {
  qor::sqlitedb other;
  ASSERT_EQ(other.exec("CREATE TABLE t(v TEXT)"), SQLITE_OK);
  const std::string sql = "SELECT v FROM t";

  // The handle ends with this line, but the cache keeps the statement, so the pointer can still be
  // compared with later ones.
  qor::sqlite_stmt* first = db_.prepare(sql).get();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(db_.prepare(sql).get(), first);
  // The second space makes this another text and so another cache entry, although the SQL means
  // the same.
  EXPECT_NE(db_.prepare("SELECT v  FROM t").get(), first);
  EXPECT_NE(other.prepare(sql).get(), first);
}

TEST_F(SqliteDbTest, FailedPrepareCachesNothing) {
  const std::string sql = "SELECT w FROM u";
  EXPECT_FALSE(db_.prepare(sql));
  EXPECT_NE(std::string(db_.get_error()).find("no such table"), std::string::npos);

  // The text that failed above must now compile against the new table; a remembered failure would
  // still be returned here.
  ASSERT_EQ(db_.exec("CREATE TABLE u(w INTEGER); INSERT INTO u VALUES (7)"), SQLITE_OK);
  auto stmt = db_.prepare(sql);
  ASSERT_TRUE(stmt);
  ASSERT_EQ(stmt->step(), SQLITE_ROW);
  EXPECT_EQ(stmt->get_int(0), 7);
}

TEST_F(SqliteDbTest, ReopenCompilesStatementsAfresh) {
  ASSERT_TRUE(db_.prepare("SELECT v FROM t"));
  testing_support::temp_dir dir;
  EXPECT_EQ(db_.open_file(dir.file("fresh.db")), SQLITE_OK);
  // The new database has no table t: a statement kept from before would wrongly succeed.
  EXPECT_FALSE(db_.prepare("SELECT v FROM t"));
  EXPECT_EQ(db_.open_memory(), SQLITE_OK);
  EXPECT_FALSE(db_.prepare("SELECT v FROM t"));
}

TEST_F(SqliteDbTest, ClosedConnectionRefusesWorkWithoutHarm) {
  EXPECT_EQ(db_.close(), SQLITE_OK);
  EXPECT_FALSE(db_.prepare("SELECT v FROM t"));
  EXPECT_EQ(db_.exec("SELECT 1"), SQLITE_MISUSE);
  EXPECT_NE(db_.get_error(), nullptr);
  EXPECT_EQ(db_.get_last_id(), 0);
  EXPECT_EQ(db_.close(), SQLITE_OK);

  // A guard on a closed connection can begin nothing, so it stays inactive and its commit reports
  // misuse.
  qor::sql_transaction tx(db_);
  EXPECT_FALSE(tx.active());
  EXPECT_EQ(tx.commit(), SQLITE_MISUSE);
}

TEST(SqliteDbOpen, FailedOpenIsReportedAndLeavesTheConnectionClosed) {
  testing_support::temp_dir dir;
  qor::sqlitedb db;
  // SQLite can create a database file but not the folders leading to it.
  EXPECT_NE(db.open_file(dir.file("missing/folder/x.db")), SQLITE_OK);
  EXPECT_FALSE(db.prepare("SELECT 1"));
  EXPECT_EQ(db.exec("SELECT 1"), SQLITE_MISUSE);

  // A constructor returns no code, so a failed open shows up only when the connection is used.
  qor::sqlitedb constructed(dir.file("missing/x.db"));
  EXPECT_FALSE(constructed.prepare("SELECT 1"));

  // SQLite itself opens a file without reading it and notices bad content on first access. Getting
  // SQLITE_NOTADB from open_file therefore means that opening already reads the database.
  testing_support::write_file(dir.file("garbage.db"), std::string(4096, 'x'));
  EXPECT_EQ(db.open_file(dir.file("garbage.db")), SQLITE_NOTADB);
}

TEST_F(SqliteDbTest, PrepareHandsOutARewoundStatement) {
  ASSERT_EQ(db_.exec("INSERT INTO t VALUES ('a'), ('b')"), SQLITE_OK);
  {
    auto stmt = db_.prepare("SELECT v FROM t ORDER BY v");
    ASSERT_EQ(stmt->step(), SQLITE_ROW);
    EXPECT_EQ(stmt->get_text(0), "a");
    // Left mid-iteration without a reset.
  }
  // The same cached statement had stopped after "a"; without a rewind the next step would give
  // "b".
  auto stmt = db_.prepare("SELECT v FROM t ORDER BY v");
  ASSERT_EQ(stmt->step(), SQLITE_ROW);
  EXPECT_EQ(stmt->get_text(0), "a");
}

TEST_F(SqliteDbTest, BindAndReadBackEveryType) {
  // The columns have no declared type, so SQLite converts nothing and each value keeps the storage
  // class it was bound with.
  ASSERT_EQ(db_.exec("CREATE TABLE v(a, b, c, d, e, f, g, h, i)"), SQLITE_OK);
  const uint8_t raw[] = {0, 1, 0, 255};
  {
    auto stmt = db_.prepare("INSERT INTO v VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    ASSERT_TRUE(stmt);
    stmt->bind(1, -5);
    stmt->bind(2, std::numeric_limits<int64_t>::min());
    stmt->bind(3, std::numeric_limits<uint32_t>::max());
    // This value needs the 64-bit integer form: squeezed into a signed 32-bit one it would turn
    // into -1.
    stmt->bind(4, std::numeric_limits<uint64_t>::max());
    // SQLite integers are signed 64-bit, so the largest unsigned value is stored with the same
    // bits as -1 and becomes unsigned again when read.
    stmt->bind(5, 2.5);
    // Temporaries: the binds copy, so these may die before the step.
    stmt->bind(6, std::string("te") + "mp");
    stmt->bind(7, std::string("c-").append("text").c_str());
    // The zero bytes at the start and in the middle would cut the value short if its length were
    // taken from a terminator.
    stmt->bind(8, qor::bytes(raw, sizeof(raw)));
    stmt->bind(9, static_cast<unsigned long long>(1) << 40);
    ASSERT_EQ(stmt->step(), SQLITE_DONE);
  }
  EXPECT_EQ(db_.get_last_id(), 1);

  auto stmt = db_.prepare("SELECT * FROM v");
  ASSERT_EQ(stmt->step(), SQLITE_ROW);
  // Column numbers start at 0 while parameter numbers start at 1, so parameter 1 is read back as
  // column 0.
  EXPECT_EQ(stmt->get_int(0), -5);
  EXPECT_EQ(stmt->get_int64(1), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(stmt->get_uint(2), std::numeric_limits<uint32_t>::max());
  EXPECT_EQ(stmt->get_uint64(3), std::numeric_limits<uint64_t>::max());
  EXPECT_DOUBLE_EQ(stmt->get_double(4), 2.5);
  EXPECT_EQ(stmt->get_text(5), "temp");
  EXPECT_EQ(stmt->get_text(6), "c-text");
  EXPECT_EQ(stmt->get_blob(7), qor::bytes(raw, sizeof(raw)));
  EXPECT_EQ(stmt->get_uint64(8), static_cast<uint64_t>(1) << 40);
  // SQLite's type codes: 1 is integer, 2 is float, 3 is text and 4 is blob.
  const int types[] = {1, 1, 1, 1, 2, 3, 3, 4, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(stmt->get_type(i), types[i]) << "column " << i;
}

TEST_F(SqliteDbTest, NullColumnsReadAsEmptyOrZero) {
  ASSERT_EQ(db_.exec("CREATE TABLE n(a, b BLOB)"), SQLITE_OK);
  {
    auto stmt = db_.prepare("INSERT INTO n VALUES (?, ?)");
    // Binding with an index and no value stores NULL.
    stmt->bind(1);
    stmt->bind(2, qor::bytes());  // an empty buffer binds NULL
    ASSERT_EQ(stmt->step(), SQLITE_DONE);
  }
  auto stmt = db_.prepare("SELECT a, b FROM n");
  ASSERT_EQ(stmt->step(), SQLITE_ROW);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(stmt->get_type(i), SQLITE_NULL);
    // SQLite hands back a null pointer for the text of a NULL column, which must arrive here as an
    // empty string.
    EXPECT_EQ(stmt->get_text(i), "");
    EXPECT_TRUE(stmt->get_blob(i).is_empty());
    EXPECT_EQ(stmt->get_int(i), 0);
    EXPECT_EQ(stmt->get_int64(i), 0);
    EXPECT_EQ(stmt->get_uint64(i), 0u);
    EXPECT_EQ(stmt->get_double(i), 0.0);
  }
}

TEST_F(SqliteDbTest, LikeIsCaseSensitiveAndForeignKeysCascade) {
  // FOREIGN_KEY with an underscore is read as part of the column's type name; the REFERENCES
  // clause is what creates the constraint.
  ASSERT_EQ(db_.exec("CREATE TABLE Dir(id INTEGER PRIMARY KEY NOT NULL, path TEXT,"
                     " parent_id INTEGER FOREIGN_KEY REFERENCES Dir(id) ON DELETE CASCADE);"
                     "CREATE TABLE DirEntry(id INTEGER PRIMARY KEY NOT NULL, path TEXT,"
                     " parent_id INTEGER FOREIGN_KEY REFERENCES Dir(id) ON DELETE CASCADE);"
                     "INSERT INTO Dir VALUES (1, 'u/Photos', NULL), (2, 'u/Photos/2020', 1),"
                     " (3, 'u/photos', NULL);"
                     "INSERT INTO DirEntry VALUES (10, 'u/Photos/a.jpg', 1),"
                     " (11, 'u/Photos/2020/b.jpg', 2), (12, 'u/photos/c.jpg', 3);"),
            SQLITE_OK);

  // SQLite's LIKE ignores ASCII case by default, which would also return "u/photos/c.jpg".
  EXPECT_EQ(column_values(db_, "SELECT path FROM DirEntry WHERE path LIKE 'u/Photos/%'"),
            (std::vector<std::string>{"u/Photos/a.jpg", "u/Photos/2020/b.jpg"}));

  // SQLite enforces foreign keys only where the connection has them enabled. Deleting folder 1
  // then removes its child folder 2, and with them entries 10 and 11; folder 3 and entry 12 are
  // unrelated and stay.
  ASSERT_EQ(db_.exec("DELETE FROM Dir WHERE id = 1"), SQLITE_OK);
  EXPECT_EQ(column_values(db_, "SELECT path FROM Dir"), (std::vector<std::string>{"u/photos"}));
  EXPECT_EQ(column_values(db_, "SELECT path FROM DirEntry"),
            (std::vector<std::string>{"u/photos/c.jpg"}));
}

TEST(SqlLike, EscapesTheWildcardsAndTheEscapeCharacter) {
  EXPECT_EQ(qor::sql_like_escape("plain/path"), "plain/path");
  // Beyond the C++ escaping, a_b%c\d becomes a\_b\%c\\d: one backslash goes before each wildcard
  // and before the backslash itself.
  EXPECT_EQ(qor::sql_like_escape("a_b%c\\d"), "a\\_b\\%c\\\\d");
  // The "/%" added at the end is left unescaped, since it is the part meant to match whatever lies
  // below the folder.
  EXPECT_EQ(qor::sql_like_prefix("u/50%_off"), "u/50\\%\\_off/%");
}

TEST_F(SqliteDbTest, PrefixPatternMatchesFolderNamesLiterally) {
  // Each special name has neighbours that an unescaped pattern would catch: "_" would match the X
  // in "u/myXdocs", and "%" would let "u/50%" reach "u/50x/h". "u/my_docs" itself is not below
  // that folder, because the pattern needs the slash after it.
  const std::vector<std::string> paths = {
      "u/my_docs/a",     "u/my_docs/sub/b", "u/myXdocs/c", "u/my_docs2/d",
      "u/My_docs/e",     "u/50%/f",         "u/50%off/g",  "u/50x/h",
      "u/back\\slash/i", "u/backXslash/j",  "u/my_docs",
  };
  for (const auto& p : paths) ASSERT_EQ(insert(db_, p), SQLITE_DONE);

  struct {
    const char* folder;
    std::vector<std::string> expected;
  } cases[] = {
      {"u/my_docs", {"u/my_docs/a", "u/my_docs/sub/b"}},
      {"u/50%", {"u/50%/f"}},
      {"u/back\\slash", {"u/back\\slash/i"}},
      {"u", {paths.begin(), paths.end()}},
      {"u/none", {}},
  };
  for (const auto& c : cases) {
    // LIKE has no escape character unless the statement names one, so the escaped prefix works
    // only together with this clause.
    auto stmt = db_.prepare("SELECT v FROM t WHERE v LIKE ? ESCAPE '\\'");
    ASSERT_TRUE(stmt) << db_.get_error();
    stmt->bind(1, qor::sql_like_prefix(c.folder));
    std::vector<std::string> got;
    while (stmt->step() == SQLITE_ROW) got.push_back(stmt->get_text(0));
    EXPECT_EQ(got, c.expected) << c.folder;
  }
}

TEST_F(SqliteDbTest, TransactionGuardCommitsRollsBackAndRollsBackWhenAbandoned) {
  {
    qor::sql_transaction tx(db_);
    ASSERT_TRUE(tx.active());
    insert(db_, "kept");
    EXPECT_EQ(tx.commit(), SQLITE_OK);
    // A finished guard is inactive, so leaving the scope does not undo the committed row.
    EXPECT_FALSE(tx.active());
  }
  {
    qor::sql_transaction tx(db_);
    insert(db_, "undone");
    EXPECT_EQ(tx.rollback(), SQLITE_OK);
  }
  {
    // Neither committed nor rolled back, so the end of the scope has to discard the row.
    qor::sql_transaction tx(db_);
    insert(db_, "abandoned");
  }
  EXPECT_EQ(rows(), (std::vector<std::string>{"kept"}));
}

TEST_F(SqliteDbTest, NestedGuardIsASavepointOfTheOuterTransaction) {
  {
    qor::sql_transaction outer(db_);
    insert(db_, "a");
    {
      // SQLite refuses a second BEGIN inside a transaction, so the inner guard has to work as a
      // savepoint.
      qor::sql_transaction inner(db_);
      ASSERT_TRUE(inner.active());
      insert(db_, "b");
      // Undoes "b" alone; "a", inserted before the inner guard, remains pending in the outer one.
      EXPECT_EQ(inner.rollback(), SQLITE_OK);
    }
    {
      qor::sql_transaction inner(db_);
      insert(db_, "c");
      EXPECT_EQ(inner.commit(), SQLITE_OK);
    }
    // The inner commit must not have ended the outer transaction.
    EXPECT_EQ(outer.commit(), SQLITE_OK);
  }
  {
    qor::sql_transaction outer(db_);
    {
      qor::sql_transaction inner(db_);
      insert(db_, "d");
      // Committing a savepoint only hands its work to the outer transaction, so the outer rollback
      // below still removes "d".
      inner.commit();
    }
    outer.rollback();
  }
  EXPECT_EQ(rows(), (std::vector<std::string>{"a", "c"}));
}

// Two threads, each with its own transaction on the one connection: whatever the other does,
// each one's work is committed or discarded by its own decision only.
TEST_F(SqliteDbTest, TransactionsOfTwoThreadsOnOneConnectionStayApart) {
  // The rows cover the four combinations of commit and rollback, with the rows of t that must be
  // left after each.
  struct {
    bool first_commits;
    bool second_commits;
    std::vector<std::string> expected;
  } cases[] = {
      {false, true, {"second"}},
      {true, false, {"first"}},
      {false, false, {}},
      {true, true, {"first", "second"}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(db_.exec("DELETE FROM t"), SQLITE_OK);
    // Holds the second thread back until the first has an open transaction with a row in it, so
    // the two are sure to overlap.
    std::promise<void> first_open;
    std::atomic<bool> second_started{false};
    std::thread first([&] {
      qor::sql_transaction tx(db_);
      insert(db_, "first");
      first_open.set_value();
      while (!second_started) std::this_thread::yield();
      // Give the second thread every chance to slip its statements into this transaction.
      std::this_thread::sleep_for(50ms);
      if (c.first_commits) {
        tx.commit();
      } else {
        tx.rollback();
      }
    });
    std::thread second([&] {
      first_open.get_future().wait();
      // Set before the guard is built, because building it may block until the first transaction
      // ends. The first thread spins on this flag, so setting it afterwards could leave both
      // waiting for each other.
      second_started = true;
      qor::sql_transaction tx(db_);
      EXPECT_TRUE(tx.active());
      insert(db_, "second");
      if (c.second_commits) {
        EXPECT_EQ(tx.commit(), SQLITE_OK);
      } else {
        EXPECT_EQ(tx.rollback(), SQLITE_OK);
      }
    });
    first.join();
    second.join();
    EXPECT_EQ(rows(), c.expected) << c.first_commits << c.second_commits;
  }
}

TEST_F(SqliteDbTest, ManyThreadsShareOneConnectionWithoutInterleaving) {
  ASSERT_EQ(db_.exec("CREATE TABLE n(x INTEGER)"), SQLITE_OK);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(db_.exec("INSERT INTO n VALUES (1)"), SQLITE_OK);
  constexpr int threads = 6;
  constexpr int rounds = 40;
  // Workers only count problems; the totals are checked on the main thread after the joins.
  std::atomic<int> wrong_counts{0};
  std::atomic<int> failed_steps{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < threads; ++w) {
    workers.emplace_back([&, w] {
      for (int r = 0; r < rounds; ++r) {
        {
          // A step loop over one shared statement must not be reset under it.
          auto stmt = db_.prepare("SELECT x FROM n");
          // Another thread rewinding or stepping the same cached statement would make this count
          // differ from the 100 rows inserted above.
          int seen = 0;
          while (stmt->step() == SQLITE_ROW) ++seen;
          if (seen != 100) ++wrong_counts;
        }
        // The block above has already ended the read handle, so a thread does not hold the shared
        // statement while it waits for its transaction.
        qor::sql_transaction tx(db_);
        if (insert(db_, std::to_string(w) + ":" + std::to_string(r)) != SQLITE_DONE) {
          ++failed_steps;
        }
        if (r % 2 == 0) {
          tx.commit();
        } else {
          tx.rollback();
        }
      }
    });
  }
  for (auto& t : workers) t.join();
  EXPECT_EQ(wrong_counts, 0);
  EXPECT_EQ(failed_steps, 0);
  // Even rounds commit and odd ones roll back, so 6 threads with 40 rounds leave 6 * 40 / 2 = 120
  // rows.
  EXPECT_EQ(rows().size(), static_cast<size_t>(threads * rounds / 2));
}

// Two connections share one database file. The table is created through the first before the
// second opens, so both see it.
class SqliteFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(first_.open_file(dir_.file("user.bin")), SQLITE_OK);
    ASSERT_EQ(first_.exec("CREATE TABLE t(v TEXT)"), SQLITE_OK);
    ASSERT_EQ(second_.open_file(dir_.file("user.bin")), SQLITE_OK);
  }

  // Declared before the connections and so destroyed after them, which keeps the folder object
  // alive until both are gone.
  testing_support::temp_dir dir_;
  qor::sqlitedb first_;
  qor::sqlitedb second_;
};

TEST_F(SqliteFileTest, FileIsPrivateAndInWriteAheadMode) {
  struct stat st {};
  ASSERT_EQ(stat(dir_.file("user.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Write-ahead mode is a property of the file, so the connection that opened it second must
  // report it as well.
  for (auto* db : {&first_, &second_}) {
    auto stmt = db->prepare("PRAGMA journal_mode");
    ASSERT_EQ(stmt->step(), SQLITE_ROW);
    EXPECT_EQ(stmt->get_text(0), "wal");
  }
}

// Closing the last connection does not checkpoint (which would flush the disk): the committed
// rows stay in the log, and a later open, also of the files a crash would leave (no shared
// memory index), reads them from there.
TEST_F(SqliteFileTest, CloseLeavesCommittedRowsInTheLogForTheNextOpen) {
  ASSERT_EQ(insert(first_, "kept"), SQLITE_DONE);
  ASSERT_EQ(insert(second_, "also kept"), SQLITE_DONE);
  EXPECT_EQ(first_.close(), SQLITE_OK);
  EXPECT_EQ(second_.close(), SQLITE_OK);
  const std::string log = dir_.file("user.bin-wal");
  ASSERT_TRUE(std::filesystem::exists(log));
  EXPECT_GT(std::filesystem::file_size(log), 0u);

  // The log is found by name, so its copy must be called after the copied database. SQLite
  // rebuilds the missing index from the log on opening.
  std::filesystem::copy_file(dir_.file("user.bin"), dir_.file("copy.bin"));
  std::filesystem::copy_file(log, dir_.file("copy.bin-wal"));
  for (const char* name : {"user.bin", "copy.bin"}) {
    SCOPED_TRACE(name);
    qor::sqlitedb again;
    ASSERT_EQ(again.open_file(dir_.file(name)), SQLITE_OK);
    EXPECT_EQ(column_values(again, "SELECT v FROM t ORDER BY v"),
              (std::vector<std::string>{"also kept", "kept"}));
  }
}

TEST_F(SqliteFileTest, WriteOnTheOtherConnectionWaitsForTheTransaction) {
  qor::sql_transaction tx(first_);
  ASSERT_TRUE(tx.active());
  ASSERT_EQ(insert(first_, "first"), SQLITE_DONE);

  // The reader is not blocked and does not see uncommitted rows.
  EXPECT_TRUE(column_values(second_, "SELECT v FROM t").empty());

  // The writer needs its own thread, since its work on the second connection waits until the first
  // transaction commits.
  auto writer = std::async(std::launch::async, [&] {
    qor::sql_transaction other(second_);
    int rc = insert(second_, "second");
    // The step result counts only if the commit succeeded too, so SQLITE_DONE from the future
    // proves both.
    return other.commit() == SQLITE_OK ? rc : -1;
  });
  // Well inside the busy timeout.
  EXPECT_EQ(writer.wait_for(100ms), std::future_status::timeout);
  ASSERT_EQ(tx.commit(), SQLITE_OK);
  EXPECT_EQ(writer.get(), SQLITE_DONE);
  EXPECT_EQ(column_values(second_, "SELECT v FROM t ORDER BY v"),
            (std::vector<std::string>{"first", "second"}));
}

// A transaction that reads before it writes must not fail because the other connection
// committed in between.
TEST_F(SqliteFileTest, ReadThenWriteTransactionSurvivesACommitOnTheOtherConnection) {
  // In write-ahead mode a transaction that has read cannot start writing once another connection
  // has committed; SQLite refuses it as busy without waiting. A guard that takes the write lock
  // from the beginning avoids this, because the other writer then has to wait.
  qor::sql_transaction tx(first_);
  EXPECT_TRUE(column_values(first_, "SELECT v FROM t").empty());

  auto writer = std::async(std::launch::async, [&] { return insert(second_, "second"); });
  // Gives the other connection time to attempt its insert between the read and the write. The
  // outcome of the wait is not checked; what matters is that the insert below still succeeds.
  writer.wait_for(100ms);
  EXPECT_EQ(insert(first_, "first"), SQLITE_DONE) << first_.get_error();
  EXPECT_EQ(tx.commit(), SQLITE_OK);
  EXPECT_EQ(writer.get(), SQLITE_DONE);
  EXPECT_EQ(column_values(first_, "SELECT v FROM t ORDER BY v"),
            (std::vector<std::string>{"first", "second"}));
}

}  // namespace
