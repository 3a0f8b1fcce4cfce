/*
 * Drives the download side of the transfer service through a fixture with mocked downloaders, a
 * real queue and history, and a folder on disk. A test prepares files, starts the service,
 * attaches a status collector, queues entries and calls notify_and_settle; then it compares the
 * history rows, the posted statuses and the folder's contents. Downloads run on another thread, so
 * results are read after the service has gone idle. Two tests at the top need none of this and
 * check how target names are computed.
 */
#include "service/download_worker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cloud/api_paths.h"
#include "core/config.h"
#include "crypto_error.h"
#include "file_error.h"
#include "transfer_fixture.h"

namespace {

using ::testing::_;
using transfer_testing::history_row;
using transfer_testing::kWait;
using transfer_testing::status_collector;

// The initializer runs before main, which registers the environment ahead of the first test.
// GoogleTest takes ownership of the object, so nothing here deletes it.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new settings_testing::Environment);

// MD5 of "hello".
constexpr const char* kHelloMd5 = "5d41402abc4b2a76b9719d911017c592";

// The number goes in front of the last dot of the file name, so "archive.tar.gz" becomes
// "archive.tar (1).gz". The dot is looked for in the name alone: in "/d/x.y/plain" the folder's
// dot is ignored and the number goes at the end. A name that starts with its one dot has an empty
// stem, which gives " (1).profile".
TEST(DownloadTargetTest, CollisionNamesDeriveFromTheTargetsName) {
  struct name_case {
    const char* target;
    unsigned int n;
    const char* expected;
  };
  const name_case cases[] = {
      {"/d/report.pdf", 1, "/d/report (1).pdf"}, {"/d/report.pdf", 2, "/d/report (2).pdf"},
      {"/d/README", 1, "/d/README (1)"},         {"/d/archive.tar.gz", 1, "/d/archive.tar (1).gz"},
      {"/d/.profile", 1, "/d/ (1).profile"},     {"/d/x.y/plain", 3, "/d/x.y/plain (3)"},
  };
  for (const name_case& c : cases) {
    EXPECT_EQ(DownloadWorker::CollisionCandidate(c.target, c.n), c.expected) << c.target;
  }
}

// The first component of the cloud path is dropped, and the second loses everything up to its
// first underscore: "a/x_Lap_top/y_z.txt" gives "Lap_top/y_z.txt". A second component without an
// underscore stays whole, and later components keep theirs. Empty and "." components vanish.
TEST(DownloadTargetTest, TargetLiesInsideTheDownloadFolder) {
  struct target_case {
    const char* folder;
    std::string cloud_path;
    std::optional<std::string> expected;
  };
  // No target results from "..", even where "u/x_d/sub/.." would still resolve inside the folder,
  // nor from an embedded zero byte, a path with nothing left after the prefix, or a download
  // folder that is empty or the root. The zero byte case passes its length, 9, because the string
  // would otherwise end at that byte.
  const target_case cases[] = {
      {"/dl", "a/x_Laptop/Users/a/n.txt", "/dl/Laptop/Users/a/n.txt"},
      {"/dl", "a/Laptop/x.txt", "/dl/Laptop/x.txt"},
      {"/dl", "a/x_Lap_top/y_z.txt", "/dl/Lap_top/y_z.txt"},
      {"/dl", "a/Laptop/y_z.txt", "/dl/Laptop/y_z.txt"},
      {"/dl", "a/x_only.txt", "/dl/only.txt"},
      {"/dl/", "a/x_L//./b.txt", "/dl/L/b.txt"},
      {"/dl", "u/x_d/../../../.config/autostart/a.desktop", std::nullopt},
      {"/dl", "u/x_d/sub/..", std::nullopt},
      {"/dl", std::string("u/x_d/a\0b", 9), std::nullopt},
      {"/dl", "u/x_./", std::nullopt},
      {"/dl", "u/x_", std::nullopt},
      {"", "a/x_L/b.txt", std::nullopt},
      {"/", "a/x_L/b.txt", std::nullopt},
  };
  for (const target_case& c : cases) {
    EXPECT_EQ(DownloadWorker::TargetPath(c.folder, c.cloud_path), c.expected) << c.cloud_path;
  }
}

// Both mocked downloaders write the same content by default, so tests about naming and history
// need not care which one is picked.
class DownloadTest : public transfer_testing::TransferTest {
 protected:
  DownloadTest() {
    std::filesystem::create_directories(downloads());
    // A downloader that writes "fetched" to the target.
    auto write = [](qor::session&, qor::http&, const std::string&, qor::fs&, qor::cloud_file& file,
                    qor::transfer_progress&) {
      std::filesystem::create_directories(
          std::filesystem::path(file.local_path.str()).parent_path());
      // The service has already put its chosen name into local_path by now, so where this content
      // lands shows how a collision was resolved.
      testing_support::write_file(file.local_path.str(), "fetched");
    };
    // ON_CALL sets behaviour without expecting a call. A later ON_CALL on the same mock takes
    // precedence, which is how single tests replace this default.
    ON_CALL(encrypted_, download(_, _, _, _, _, _)).WillByDefault(write);
    ON_CALL(plain_, download(_, _, _, _, _, _)).WillByDefault(write);
  }

  void put(const std::string& relative, const std::string& content) {
    const std::string path = downloads() + "/" + relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    testing_support::write_file(path, content);
  }
  std::string read(const std::string& relative) {
    return testing_support::read_file(downloads() + "/" + relative);
  }
  // Wakes the queue, then waits for the closing TransfersIdle status and for the service itself to
  // be idle. A failed ASSERT here returns from this helper alone, so the calling test carries on
  // with its own checks.
  void notify_and_settle(status_collector& statuses) {
    service_->NotifyDownloadQueue();
    ASSERT_TRUE(statuses.wait_for(TransfersIdle));
    ASSERT_TRUE(service_->WaitIdle(kWait));
  }
};

TEST_F(DownloadTest, IdenticalCopyIsSkippedAndRecorded) {
  put("Laptop/notes.txt", "hello");
  EXPECT_CALL(encrypted_, download(_, _, _, _, _, _)).Times(0);
  start();
  status_collector statuses(service_->download_status);
  // This is the digest of "hello" in upper case, so the skip also depends on a comparison that
  // ignores case.
  queue_download("alice/x_Laptop/notes.txt", "5D41402ABC4B2A76B9719D911017C592");
  notify_and_settle(statuses);

  // A skipped file gets the same kind of row as a fetched one, with an empty error text.
  EXPECT_EQ(downloads_done(), (std::vector<history_row>{{"notes.txt", 5, ""}}));
  EXPECT_EQ(statuses.codes(), (std::vector<int>{QueueSizeChanged, FileDownloadStarted,
                                                DownloadsComplete, TransfersIdle}));
  // QueueSizeChanged carries 1 for the single queued entry. FileDownloadStarted follows with the
  // file's name although no downloader is called.
  EXPECT_EQ(statuses.values()[0].value, 1u);
  EXPECT_EQ(statuses.values()[1].value, 0u);
  EXPECT_EQ(statuses.values()[1].text, L"notes.txt");
}

// In "two_taken" the content "other" does not match the cached digest, "photo (1).jpg" is taken as
// well, and the file ends up as "photo (2).jpg". With an empty cached digest even an existing
// "hello" cannot count as the same file, so the name moves on to "photo (1).jpg". The history row
// holds the name finally written, not the cloud name.
TEST_F(DownloadTest, DifferentFilesAreRenamedAwayFrom) {
  struct collision_case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> existing;
    std::string cloud_md5;
    std::string written;
  };
  const std::vector<collision_case> cases = {
      {"two_taken",
       {{"photo.jpg", "other"}, {"photo (1).jpg", "other too"}},
       kHelloMd5,
       "photo (2).jpg"},
      {"cached_digest_empty", {{"photo.jpg", "hello"}}, "", "photo (1).jpg"},
      // A folder has no digest, and neither has this cached row: never "the same file".
      {"folder_in_the_way", {{"photo.jpg/inner", "x"}}, "", "photo (1).jpg"},
  };
  start();
  for (const collision_case& c : cases) {
    SCOPED_TRACE(c.name);
    // This removes the download folder itself too; put creates it again along with the parent
    // folders of its file.
    std::filesystem::remove_all(downloads());
    history_.clear_downloads();
    for (const auto& [name, content] : c.existing) put("L/" + name, content);
    status_collector statuses(service_->download_status);
    queue_download("alice/x_L/photo.jpg", c.cloud_md5);
    notify_and_settle(statuses);
    EXPECT_EQ(read("L/" + c.written), "fetched");
    EXPECT_EQ(downloads_done(), (std::vector<history_row>{{c.written, 5, ""}}));
    for (const auto& [name, content] : c.existing) {
      if (std::filesystem::is_regular_file(downloads() + "/L/" + name)) {
        EXPECT_EQ(read("L/" + name), content);
      }
    }
  }
}

TEST_F(DownloadTest, FlagBitZeroChoosesThePlainDownloader) {
  std::vector<std::string> encrypted_targets;
  std::vector<std::string> plain_targets;
  // The returned action keeps a reference to the vector and appends from the downloading thread.
  // The vectors are compared after notify_and_settle, when no download is running any more.
  auto record = [](std::vector<std::string>& into) {
    return [&into](qor::session&, qor::http&, const std::string& url, qor::fs&,
                   qor::cloud_file& file, qor::transfer_progress&) {
      EXPECT_EQ(url, config::get_api_url(qor::API_DOWNLOAD));
      into.push_back(file.local_path.get_name_u8());
    };
  };
  ON_CALL(encrypted_, download(_, _, _, _, _, _)).WillByDefault(record(encrypted_targets));
  ON_CALL(plain_, download(_, _, _, _, _, _)).WillByDefault(record(plain_targets));
  start();
  status_collector statuses(service_->download_status);
  queue_download("alice/x_L/sealed.bin", "", 5, 0);
  // The extra 4 here, and the 2 on the next entry, are other bits that must not sway the choice:
  // this entry goes to the plain downloader and the next to the encrypted one.
  queue_download("alice/x_L/open.bin", "", 5, qor::cloud_file::kUnencrypted | 4);
  queue_download("alice/x_L/other.bin", "", 5, 2);
  notify_and_settle(statuses);
  EXPECT_EQ(encrypted_targets, (std::vector<std::string>{"sealed.bin", "other.bin"}));
  EXPECT_EQ(plain_targets, (std::vector<std::string>{"open.bin"}));
}

// The history row gets a short fixed text chosen by exception type, while the TransferError status
// carries the exception's own message. An http_error with code 42 counts as a cancel and leaves
// neither. A byte that is not valid UTF-8 arrives in the status as U+FFFD instead of losing the
// whole message.
TEST_F(DownloadTest, FailedDownloadsFollowTheFailureTable) {
  struct failure_case {
    const char* name;
    std::function<void()> fail;
    std::vector<history_row> rows;
    std::vector<std::wstring> errors;
  };
  const std::vector<failure_case> cases = {
      {"transport",
       [] { throw qor::http_error("Timeout was reached", 28); },
       {{"f.bin", 5, "Network error"}},
       {L"Timeout was reached"}},
      {"disk_full",
       [] { throw qor::disk_full_error("No space left on device"); },
       {{"f.bin", 5, "Failed to open for writing"}},
       {L"No space left on device"}},
      {"tag_mismatch",
       [] { throw qor::crypto_error("f.bin: Verify tag failed (6)"); },
       {{"f.bin", 5, "Failed to decrypt"}},
       {L"f.bin: Verify tag failed (6)"}},
      {"cancelled", [] { throw qor::http_error("aborted", 42); }, {}, {}},
      {"not_utf8",
       [] { throw qor::file_error("bad \xff name"); },
       {{"f.bin", 5, "Failed to open for writing"}},
       {L"bad \xfffd name"}},
  };
  start();
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.name);
    history_.clear_downloads();
    ON_CALL(encrypted_, download(_, _, _, _, _, _)).WillByDefault([&] { c.fail(); });
    status_collector statuses(service_->download_status);
    queue_download("alice/x_L/f.bin");
    notify_and_settle(statuses);
    EXPECT_EQ(downloads_done(), c.rows);
    EXPECT_EQ(statuses.texts_of(TransferError), c.errors);
    // A failed entry leaves the queue as well, so it is not tried again on the next notification.
    EXPECT_EQ(queue_.get_download_queue_count(), 0u);
  }
}

TEST_F(DownloadTest, EntriesThatWouldLeaveTheDownloadFolderAreRefused) {
  const std::string outside = dir_.file("outside");
  std::filesystem::create_directories(outside);
  // The path under "Linked" looks as if it lies inside the download folder; it leaves through this
  // link. Refusing it therefore takes a look at the disk, while the ".." entry can be refused from
  // its text.
  std::filesystem::create_symlink(outside, downloads() + "/Linked");
  EXPECT_CALL(encrypted_, download(_, _, _, _, _, _)).Times(0);
  start();
  status_collector statuses(service_->download_status);
  queue_download("alice/x_d/../../escape.txt");
  queue_download("alice/x_Linked/secret.txt");
  notify_and_settle(statuses);

  EXPECT_EQ(statuses.texts_of(TransferError).size(), 2u);
  const std::vector<history_row> rows = downloads_done();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].error, "Failed to open for writing");
  EXPECT_EQ(rows[1], (history_row{"secret.txt", 5, "Failed to open for writing"}));
  EXPECT_TRUE(std::filesystem::is_empty(outside));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("escape.txt")));
}

TEST_F(DownloadTest, SymlinkAtTheTargetIsNeverWrittenThrough) {
  const std::string outside = dir_.file("outside.txt");
  testing_support::write_file(outside, "keep");
  std::filesystem::create_directories(downloads() + "/L");
  std::filesystem::create_symlink(outside, downloads() + "/L/a.txt");
  start();
  status_collector statuses(service_->download_status);
  // The empty digest rules out a skip, so the link has to be treated as a taken name and the file
  // goes to "a (1).txt".
  queue_download("alice/x_L/a.txt", "");
  notify_and_settle(statuses);
  EXPECT_EQ(testing_support::read_file(outside), "keep");
  EXPECT_EQ(read("L/a (1).txt"), "fetched");
}

TEST_F(DownloadTest, EntryNoLongerCachedIsSkippedWithAnError) {
  EXPECT_CALL(encrypted_, download(_, _, _, _, _, _)).Times(1);
  start();
  const uint64_t gone = queue_download("alice/x_L/gone.txt");
  queue_download("alice/x_L/kept.txt");
  // Removing the row behind the queue's back, as a cache refresh on another connection may.
  db_.exec("PRAGMA foreign_keys = OFF");
  // With foreign keys enforced, this delete could be refused or take the queue entry along.
  // Switched off, it leaves an entry in the queue whose row is gone.
  db_.exec("DELETE FROM DirEntry WHERE id = " + std::to_string(gone));
  db_.exec("PRAGMA foreign_keys = ON");
  status_collector statuses(service_->download_status);
  notify_and_settle(statuses);
  EXPECT_EQ(statuses.texts_of(TransferError).size(), 1u);
  // The missing entry still gets a row, and the run continues with the next file.
  const std::vector<history_row> rows = downloads_done();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].error, "File not found");
  EXPECT_EQ(rows[1], (history_row{"kept.txt", 5, ""}));
}

TEST_F(DownloadTest, InterruptDuringADownloadRecordsNothingAndLeavesNoTarget) {
  std::atomic<bool> started{false};
  // WillOnce lets a second call fail the test, so "b.bin" must be dropped without being started.
  EXPECT_CALL(encrypted_, download(_, _, _, _, _, _)).WillOnce([&] {
    http_.block_until_cancelled(&started);
  });
  start();
  status_collector statuses(service_->download_status);
  queue_download("alice/x_L/a.bin");
  queue_download("alice/x_L/b.bin");
  service_->NotifyDownloadQueue();
  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Comes after the wait for the started flag, so the interrupt hits a download in progress and
  // not a queue that has yet to be picked up.
  service_->InterruptDownload();
  ASSERT_TRUE(statuses.wait_for(TransfersIdle));
  ASSERT_TRUE(service_->WaitIdle(kWait));
  EXPECT_TRUE(downloads_done().empty());
  EXPECT_FALSE(std::filesystem::exists(downloads() + "/L/a.bin"));
  EXPECT_EQ(queue_.get_download_queue_count(), 0u);
  const std::vector<int> codes = statuses.codes();
  // Guards the index below: with fewer than two codes the unsigned subtraction would wrap around.
  ASSERT_GE(codes.size(), 2u);
  EXPECT_EQ(codes[codes.size() - 2], DownloadsComplete);
}

TEST_F(DownloadTest, NothingIsFetchedWhileNobodyIsLoggedIn) {
  session_.destroy_user();
  EXPECT_CALL(encrypted_, download(_, _, _, _, _, _)).Times(0);
  start();
  status_collector statuses(service_->download_status);
  queue_download("alice/x_L/a.bin");
  notify_and_settle(statuses);
  // The run goes through its closing statuses even without a user, so a waiting caller is
  // released; FileDownloadStarted is missing because no entry was begun.
  EXPECT_EQ(statuses.codes(),
            (std::vector<int>{QueueSizeChanged, DownloadsComplete, TransfersIdle}));
}

}  // namespace
