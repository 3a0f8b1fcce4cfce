/*
 * Puts files and deletions in the transfer queues and checks what the upload worker of the service
 * does with them. A test sets up the mocked uploader and API, starts the service, subscribes to
 * upload_status, queues its work and notifies. The worker then makes a pass: it refreshes the
 * quota, sends deletions to the trash in batches, uploads file after file and records the outcome
 * in the history. TransfersIdle marks the end of a pass, and WaitIdle() after it makes the results
 * stable enough to read. Later tests cover interruption, failures, termination and concurrent
 * callers.
 */
#include "service/cloud_io_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cloud/api_paths.h"
#include "core/config.h"
#include "file_error.h"
#include "sql_transaction.h"
#include "string_utils.h"
#include "transfer_fixture.h"

namespace {

using ::testing::_;
using ::testing::Invoke;
using transfer_testing::history_row;
using transfer_testing::kWait;
using transfer_testing::status_collector;

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new settings_testing::Environment);

// Adds helpers for local files and queued work to the shared transfer fixture, which holds the
// service, the queues, the history and the mocks.
class UploadTest : public transfer_testing::TransferTest {
 protected:
  // A local file of `size` bytes; its path.
  std::string make_local(const std::string& name, size_t size) {
    const std::string path = dir_.file("docs/" + name);
    std::filesystem::create_directories(dir_.file("docs"));
    testing_support::write_file(path, std::string(size, 'x'));
    return path;
  }
  // A count of attempts above 0 stands for a file that has already failed and was queued again.
  void enqueue(const std::string& path, unsigned int attempts = 0) {
    queue_.add_to_upload_queue(path, attempts);
  }
  // Notifies and waits for the pass to end and the worker to sleep again.
  void notify_and_settle(status_collector& statuses, int idle_before = 0) {
    // idle_before is the number of TransfersIdle values the collector already holds, so that an
    // earlier pass is not taken for this one. A failed ASSERT leaves just this helper, and the
    // calling test goes on.
    service_->NotifyUploadQueue();
    ASSERT_TRUE(statuses.wait_for(TransfersIdle, idle_before + 1));
    ASSERT_TRUE(service_->WaitIdle(kWait));
  }
  // Caches a cloud file and queues it for deletion.
  void queue_deletion(const std::string& cloud_path) {
    qor::cloud_file file;
    file.cloud_path = cloud_path;
    file.size = 1;
    file.md5 = "m";
    // The file is in the cache as well as in the queue, so a test can check that a deletion clears
    // both.
    entries_.insert_file(file);
    queue_.add_to_delete_queue(cloud_path);
  }
  int64_t dir_entries() {
    auto stmt = db_.prepare("SELECT count(*) FROM DirEntry");
    // -1 marks a failed query, which no real count can equal.
    return stmt && stmt->step() == SQLITE_ROW ? stmt->get_int64(0) : -1;
  }
};

// A pass over empty queues still emits its full frame: the queue size, the start, the end and the
// idle state.
TEST_F(UploadTest, NotifyWithEmptyQueuesRunsOneEmptyPassAndSleeps) {
  start();
  status_collector statuses(service_->upload_status);
  notify_and_settle(statuses);
  EXPECT_EQ(statuses.codes(), (std::vector<int>{QueueSizeChanged, UploadPassStarted,
                                                UploadsComplete, TransfersIdle}));
  EXPECT_EQ(statuses.values()[0].value, 0u);
}

TEST_F(UploadTest, UploadsQueuedFilesInOrderAndRecordsThem) {
  const std::string a = make_local("a.txt", 1000);
  const std::string b = make_local("b.txt", 24);
  std::vector<std::string> cloud_paths;
  std::vector<uint64_t> sizes;
  EXPECT_CALL(uploader_, upload(_, _, config::get_api_url(qor::API_UPLOAD), _, _, _))
      .Times(2)
      .WillRepeatedly([&](qor::session&, qor::http&, const std::string&, qor::fs&,
                          qor::cloud_file& file, qor::transfer_progress&) {
        cloud_paths.push_back(file.cloud_path.str());
        sizes.push_back(file.size);
      });
  start();
  status_collector statuses(service_->upload_status);
  enqueue(a);
  enqueue(b);
  notify_and_settle(statuses);

  // The cloud path is the user and the device followed by the whole local path, so files of the
  // same name in different folders stay apart.
  EXPECT_EQ(cloud_paths, (std::vector<std::string>{"alice/MAC_box" + a, "alice/MAC_box" + b}));
  EXPECT_EQ(sizes, (std::vector<uint64_t>{1000, 24}));
  EXPECT_EQ(uploads(), (std::vector<history_row>{{"a.txt", 1000, ""}, {"b.txt", 24, ""}}));
  // Each upload adds its size and a tag of 16 bytes to the used space: 1016 and 40, together 1056.
  EXPECT_EQ(user_->get_used_space(), 1000u + 16 + 24 + 16);
  EXPECT_EQ(
      statuses.codes(),
      (std::vector<int>{QueueSizeChanged, UploadPassStarted, FileUploadStarted, UploadPassStarted,
                        FileUploadStarted, UploadsComplete, TransfersIdle}));
  // The value sent with FileUploadStarted is the number of files still waiting behind that one: 1
  // for a.txt and 0 for b.txt.
  const std::vector<IOStatus> values = statuses.values();
  EXPECT_EQ(values[0].value, 2u);
  EXPECT_EQ(values[2].value, 1u);
  EXPECT_EQ(values[2].text, L"a.txt");
  EXPECT_EQ(values[4].value, 0u);
  EXPECT_EQ(values[4].text, L"b.txt");
}

struct quota_case {
  const char* name;
  uint64_t total;
  // Below the total before the upload.
  uint64_t room;
  // The total the service reports when asked again; 0 keeps the figures.
  uint64_t refreshed_total;
  // Whether the file of 1000 bytes goes out, and how often no_browse() is called: once when it
  // fits at first, twice when the figures have to be asked for again.
  bool uploads;
  int refreshes;
};

class QuotaTest : public UploadTest, public ::testing::WithParamInterface<quota_case> {};

TEST_P(QuotaTest, ChecksUsedPlusSizePlusTagAgainstTheTotal) {
  const quota_case& c = GetParam();
  start();
  std::atomic<int> refreshes{0};
  ON_CALL(api_, no_browse()).WillByDefault([&] {
    // The first call comes at the start of the pass; the second comes because the file does not
    // fit. New figures are set on the second call, so the check has to be repeated with them.
    if (++refreshes == 2 && c.refreshed_total)
      user_->set_quota(c.refreshed_total, c.total - c.room);
  });
  EXPECT_CALL(uploader_, upload(_, _, _, _, _, _)).Times(c.uploads ? 1 : 0);
  user_->set_quota(c.total, c.total - c.room);
  status_collector statuses(service_->upload_status);
  // Needs 1000 bytes and the tag of 16, so 1016 of free room.
  enqueue(make_local("a.txt", 1000));
  // A file that would fit is dropped with the queue once the quota is exceeded.
  if (!c.uploads) enqueue(make_local("b.txt", 0));
  notify_and_settle(statuses);

  EXPECT_EQ(refreshes.load(), c.refreshes);
  const std::vector<int> codes = statuses.codes();
  // The state is expected exactly when nothing was uploaded, so a quota that grew on the second
  // call must not be reported as exceeded.
  const bool exceeded = std::find(codes.begin(), codes.end(), QuotaExceeded) != codes.end();
  EXPECT_EQ(exceeded, !c.uploads);
  if (!c.uploads) {
    EXPECT_TRUE(uploads().empty());
    // The files are dropped without a history row, and the pass then ends in the usual way.
    EXPECT_EQ(queue_.get_upload_queue_count(), 0u);
    EXPECT_EQ(codes.back(), TransfersIdle);
    EXPECT_EQ(codes[codes.size() - 2], UploadsComplete);
  }
}

// With a total of 1048576, room for 1016 bytes is just enough and 1015 is one short. In the third
// case the used space is 1047561, and 1016 more makes 1048577, which fits once the total is
// 2097152. A total of 0 gives no room at all, so the file is refused after the second call.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuotaTest,
    ::testing::Values(quota_case{"fits_exactly", 1u << 20, 1016, 0, true, 1},
                      quota_case{"one_byte_over", 1u << 20, 1015, 0, false, 2},
                      quota_case{"room_after_refresh", 1u << 20, 1015, 1u << 21, true, 2},
                      quota_case{"quota_not_known_yet", 0, 0, 0, false, 2}),
    [](const ::testing::TestParamInfo<quota_case>& info) { return info.param.name; });

// Whichever way they were queued, files whose names the cloud cannot hold are never sent: each
// gets one history row with the reason, shown as text, and is not queued again.
TEST_F(UploadTest, NamesTheCloudCannotHoldAreRecordedWithTheReasonAndNeverSent) {
  const std::string ok = make_local("ok.txt", 3);
  // The byte ff cannot occur in UTF-8. The history shows it as the replacement character, whose
  // bytes are ef bf bd.
  const std::string latin = make_local("c\xff.txt", 17);
  // The line break is allowed in a name; the backslash is what gets this one refused. The history
  // keeps both characters unchanged.
  const std::string slash = make_local("new\nline\\back.txt", 5);
  // The file's own name is fine and the folder above it is not: e9 begins a longer sequence, but a
  // slash follows. The recorded reason therefore speaks of the folder.
  const std::string below = dir_.file("docs/bad\xe9/inside.txt");
  std::filesystem::create_directories(dir_.file("docs/bad\xe9"));
  testing_support::write_file(below, "1234");
  std::vector<std::string> sent;
  ON_CALL(uploader_, upload(_, _, _, _, _, _))
      .WillByDefault([&](qor::session&, qor::http&, const std::string&, qor::fs&,
                         qor::cloud_file& file,
                         qor::transfer_progress&) { sent.push_back(file.local_path.str()); });
  start();
  status_collector statuses(service_->upload_status);
  enqueue(latin);
  enqueue(slash);
  // Queued as if it had failed twice before, to show that a file queued again passes the same
  // check as a new one.
  enqueue(below, 2);
  enqueue(ok);
  notify_and_settle(statuses);

  EXPECT_EQ(sent, (std::vector<std::string>{ok}));
  EXPECT_EQ(uploads(), (std::vector<history_row>{
                           {"c\xef\xbf\xbd.txt", 17, "Name is not valid UTF-8"},
                           {"new\nline\\back.txt", 5, "Name holds a backslash"},
                           {"inside.txt", 4, "Folder name is not valid UTF-8"},
                           {"ok.txt", 3, ""},
                       }));
  EXPECT_EQ(queue_.get_upload_queue_count(), 0u);
  EXPECT_EQ(statuses.texts_of(FileUploadStarted), (std::vector<std::wstring>{L"ok.txt"}));
  EXPECT_TRUE(statuses.texts_of(TransferError).empty());
  // Refused files take no space: just the 3 bytes of ok.txt and its tag are counted.
  EXPECT_EQ(user_->get_used_space(), 3u + 16);
}

// The upload reads a file without following links below the backup folder holding it (the
// innermost of nested ones), and a file outside every backup folder from the root on.
TEST_F(UploadTest, EachFileGoesWithTheBackupFolderItIsReadBelow) {
  const std::string docs = dir_.file("docs");
  const std::string inner = dir_.file("docs/inner");
  {
    Settings::Guard lock = session_.GetSettings().Lock();
    // The path of "doc" is a prefix of the path of "docs" as text, yet the folder holds none of
    // the three files, so it must not turn up as a root.
    session_.GetUserSettings().SetFoldersToBackup({docs, inner, dir_.file("doc")});
  }
  std::map<std::string, std::string> roots;
  ON_CALL(uploader_, upload(_, _, _, _, _, _))
      .WillByDefault([&](qor::session&, qor::http&, const std::string&, qor::fs&,
                         qor::cloud_file& file, qor::transfer_progress&) {
        // Keyed by file name, which works because the three names differ.
        roots[file.local_path.get_name_u8()] = file.local_root.str();
      });
  std::filesystem::create_directories(inner);
  // inner/b.txt lies below two backup folders and has to get the deeper one; dropped.txt lies
  // below none and gets an empty root.
  for (const std::string& path : {docs + "/a.txt", inner + "/b.txt", dir_.file("dropped.txt")}) {
    testing_support::write_file(path, "x");
    enqueue(path);
  }
  start();
  status_collector statuses(service_->upload_status);
  notify_and_settle(statuses);
  EXPECT_EQ(roots, (std::map<std::string, std::string>{
                       {"a.txt", docs}, {"b.txt", inner}, {"dropped.txt", ""}}));
}

// A refused upload, and a file that changed while it was sent, go again, three times at most.
TEST_F(UploadTest, RefusedOrChangedUploadIsTriedFourTimesThenRecordedAsFailed) {
  struct retry_case {
    const char* name;
    std::function<void()> fail;
    const char* message;
    // The history has a shorter text than the status message: without the response code in the
    // first case, and without the file name in the second.
    const char* history;
  };
  const retry_case cases[] = {
      {"refused", [] { throw std::logic_error("Upload failed with code 500"); },
       "Upload failed with code 500", "Upload failed"},
      {"changed", [] { throw qor::file_changed_error("a.txt: File changed while uploading"); },
       "a.txt: File changed while uploading", "File changed while uploading"},
  };
  start();
  for (const retry_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The service runs on through both cases, so the rows of the first must be cleared before the
    // second is compared.
    history_.clear_uploads();
    std::vector<unsigned int> attempts;
    ON_CALL(uploader_, upload(_, _, _, _, _, _))
        .WillByDefault([&](qor::session&, qor::http&, const std::string&, qor::fs&,
                           qor::cloud_file& file, qor::transfer_progress&) {
          attempts.push_back(file.attempts);
          c.fail();
        });
    // A new collector for each case starts with no TransfersIdle, so the default of idle_before
    // holds.
    status_collector statuses(service_->upload_status);
    enqueue(make_local("a.txt", 10));
    notify_and_settle(statuses);

    // Attempts 0 to 3 are the first try and three more, all made after a single notification.
    EXPECT_EQ(attempts, (std::vector<unsigned int>{0, 1, 2, 3}));
    EXPECT_EQ(uploads(), (std::vector<history_row>{{"a.txt", 10, c.history}}));
    // Every failed try reports its error, so there are four, while the history gets one row after
    // the last.
    EXPECT_EQ(statuses.texts_of(TransferError),
              std::vector<std::wstring>(4, qor::to_utf16_str(c.message)));
    EXPECT_EQ(queue_.get_upload_queue_count(), 0u);
    EXPECT_EQ(user_->get_used_space(), 0u);
  }
}

TEST_F(UploadTest, FailedUploadsFollowTheFailureTable) {
  struct failure_case {
    const char* name;
    std::function<void()> fail;
    bool file_exists;
    std::vector<history_row> rows;
    // TransferError texts expected. A network error goes to the history without one, and a
    // cancelled upload leaves neither a row nor a text.
    std::vector<std::wstring> errors;
  };
  const std::vector<failure_case> cases = {
      {"transport",
       [] { throw qor::http_error("Timeout was reached", 28); },
       true,
       {{"f.txt", 3, "Network error"}},
       {}},
      {"vanished_file",
       [] { throw qor::file_error("Cannot open f.txt"); },
       false,
       {{"f.txt", 0, "Failed to read file."}},
       {L"Cannot open f.txt"}},
      {"cancelled", [] { throw qor::http_error("aborted", 42); }, true, {}, {}},
  };
  start();
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.name);
    history_.clear_uploads();
    int calls = 0;
    ON_CALL(uploader_, upload(_, _, _, _, _, _)).WillByDefault([&] {
      ++calls;
      c.fail();
    });
    const std::string path = c.file_exists ? make_local("f.txt", 3) : dir_.file("docs/f.txt");
    // The case before created a file at this very path; it has to be gone for its size to be
    // recorded as 0.
    if (!c.file_exists) std::filesystem::remove(path);
    status_collector statuses(service_->upload_status);
    enqueue(path);
    notify_and_settle(statuses);
    // None of these failures is tried again, unlike a refused upload or a changed file.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(uploads(), c.rows);
    EXPECT_EQ(statuses.texts_of(TransferError), c.errors);
    EXPECT_EQ(queue_.get_upload_queue_count(), 0u);
    EXPECT_EQ(user_->get_used_space(), 0u);
  }
}

TEST_F(UploadTest, InterruptDuringAnUploadRecordsNothingAndEmptiesTheQueue) {
  std::atomic<bool> started{false};
  EXPECT_CALL(uploader_, upload(_, _, _, _, _, _)).WillOnce([&] {
    // Raises the flag, then stays in the upload until the transfer is cancelled, so the test can
    // interrupt at a moment it knows.
    http_.block_until_cancelled(&started);
  });
  start();
  status_collector statuses(service_->upload_status);
  enqueue(make_local("a.txt", 10));
  enqueue(make_local("b.txt", 10));
  service_->NotifyUploadQueue();
  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  service_->InterruptUpload();
  ASSERT_TRUE(statuses.wait_for(TransfersIdle));
  ASSERT_TRUE(service_->WaitIdle(kWait));

  EXPECT_TRUE(uploads().empty());
  EXPECT_EQ(user_->get_used_space(), 0u);
  // b.txt was never begun, yet it leaves the queue together with the interrupted a.txt.
  EXPECT_EQ(queue_.get_upload_queue_count(), 0u);
  const std::vector<int> codes = statuses.codes();
  ASSERT_GE(codes.size(), 2u);
  EXPECT_EQ(codes[codes.size() - 2], UploadsComplete);
  EXPECT_EQ(codes.back(), TransfersIdle);
}

TEST_F(UploadTest, DeletionsGoToTheTrashInBatchesBeforeTheNextUpload) {
  start();
  {
    // One transaction around all the inserts spares a commit for each of the 50000 rows.
    qor::sql_transaction fill(db_);
    for (int i = 0; i < 25000; ++i) queue_deletion("alice/MAC_box/d/f" + std::to_string(i));
    fill.commit();
  }
  std::vector<std::string> calls;
  // move_to_trash() is overloaded, so the argument type has to be given to pick the version that
  // takes a list.
  ON_CALL(api_, move_to_trash(::testing::An<std::vector<std::string>&>()))
      .WillByDefault([&](std::vector<std::string>& paths) {
        calls.push_back("trash " + std::to_string(paths.size()));
      });
  ON_CALL(uploader_, upload(_, _, _, _, _, _)).WillByDefault([&] { calls.push_back("upload"); });
  status_collector statuses(service_->upload_status);
  enqueue(make_local("a.txt", 1));
  notify_and_settle(statuses);

  // 25000 paths make two batches of 10000 and one of 5000. The upload was queued after them and
  // the pass was started once, but the trash is emptied into the cloud first.
  EXPECT_EQ(calls,
            (std::vector<std::string>{"trash 10000", "trash 10000", "trash 5000", "upload"}));
  // The cached rows go along with the queue rows once the batches have succeeded.
  EXPECT_EQ(dir_entries(), 0);
  EXPECT_EQ(queue_.get_delete_queue_count(), 0u);
}

TEST_F(UploadTest, FailedTrashRequestKeepsItsRowsForALaterPass) {
  start();
  queue_deletion("alice/MAC_box/d/gone.txt");
  std::vector<std::vector<std::string>> calls;
  ON_CALL(api_, move_to_trash(::testing::An<std::vector<std::string>&>()))
      .WillByDefault([&](std::vector<std::string>& paths) {
        calls.push_back(paths);
        // Fails the first request and lets the second pass, so a batch that lost its rows on
        // failure would show up as a missing second call.
        if (calls.size() == 1) throw qor::http_error("Could not connect", 7);
      });
  status_collector statuses(service_->upload_status);
  service_->NotifyUploadQueue();
  // The failed pass ends, the worker backs off and the next pass succeeds.
  ASSERT_TRUE(statuses.wait_for(TransfersIdle, 2));
  ASSERT_TRUE(service_->WaitIdle(kWait));

  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"alice/MAC_box/d/gone.txt"}));
  EXPECT_EQ(calls[1], calls[0]);
  EXPECT_EQ(dir_entries(), 0);
  EXPECT_EQ(queue_.get_delete_queue_count(), 0u);
}

TEST_F(UploadTest, InterruptDoesNotWaitBehindATrashRequestBlockedOnTheNetwork) {
  start();
  queue_deletion("alice/MAC_box/d/a.txt");
  std::atomic<bool> started{false};
  ON_CALL(api_, move_to_trash(::testing::An<std::vector<std::string>&>()))
      .WillByDefault([&](std::vector<std::string>&) { http_.block_until_cancelled(&started); });
  status_collector statuses(service_->upload_status);
  service_->NotifyUploadQueue();
  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  service_->InterruptUpload();  // Holds no lock the blocked batch needs.
  ASSERT_TRUE(statuses.wait_for(TransfersIdle));
  ASSERT_TRUE(service_->WaitIdle(kWait));
  // The queued deletion is gone after an interrupt, while after a failed request it is kept.
  EXPECT_EQ(queue_.get_delete_queue_count(), 0u);
}

TEST_F(UploadTest, FailureOutsideTheFileHandlingIsReportedAndTheWorkerGoesOn) {
  start();
  std::atomic<int> refreshes{0};
  ON_CALL(api_, no_browse()).WillByDefault([&] {
    // Throws from the quota refresh, before any file has been taken from the queue, so no file can
    // be blamed and the history gets no failure row.
    if (++refreshes == 1) throw std::logic_error("browse failed with code: 500");
  });
  EXPECT_CALL(uploader_, upload(_, _, _, _, _, _)).Times(1);
  status_collector statuses(service_->upload_status);
  enqueue(make_local("a.txt", 5));
  // One notification is enough: the file is still queued after the failed refresh, so the worker
  // makes another pass and uploads it.
  service_->NotifyUploadQueue();
  ASSERT_TRUE(statuses.wait_for(TransfersIdle));
  ASSERT_TRUE(service_->WaitIdle(kWait));

  EXPECT_EQ(statuses.texts_of(TransferError),
            (std::vector<std::wstring>{L"browse failed with code: 500"}));
  EXPECT_EQ(uploads(), (std::vector<history_row>{{"a.txt", 5, ""}}));
}

TEST_F(UploadTest, NothingIsUploadedWhileNobodyIsLoggedIn) {
  session_.destroy_user();
  EXPECT_CALL(uploader_, upload(_, _, _, _, _, _)).Times(0);
  EXPECT_CALL(api_, no_browse()).Times(0);
  start();
  status_collector statuses(service_->upload_status);
  enqueue(make_local("a.txt", 5));
  notify_and_settle(statuses);
  // Without a user the pass has the same states as one over empty queues, and the quota is not
  // asked for.
  EXPECT_EQ(statuses.codes(), (std::vector<int>{QueueSizeChanged, UploadPassStarted,
                                                UploadsComplete, TransfersIdle}));
  // The file waits in the queue for a later login, and a queue that is not empty does not stop the
  // worker from going to sleep.
  EXPECT_EQ(queue_.get_upload_queue_count(), 1u);
}

TEST_F(UploadTest, CountLeftStaleByARollbackDoesNotKeepTheWorkerAwake) {
  start();
  {
    qor::sql_transaction scan(db_);
    enqueue(make_local("a.txt", 5));
    // Takes the row back after it was queued, so a count kept beside the table may still include
    // it. The worker has to go by the rows it finds and sleep, rather than begin one pass after
    // another.
    scan.rollback();
  }
  EXPECT_CALL(uploader_, upload(_, _, _, _, _, _)).Times(0);
  status_collector statuses(service_->upload_status);
  notify_and_settle(statuses);
  EXPECT_EQ(statuses.codes(), (std::vector<int>{QueueSizeChanged, UploadPassStarted,
                                                UploadsComplete, TransfersIdle}));
}

TEST_F(UploadTest, TerminateWhileAsleepEndsTheWorkersQuietly) {
  start();
  status_collector uploads_seen(service_->upload_status);
  status_collector downloads_seen(service_->download_status);
  service_->Terminate();
  EXPECT_TRUE(service_->WaitTerminated(kWait));
  // Neither stream carries a value: the workers end without a last pass and without an idle state.
  EXPECT_TRUE(uploads_seen.values().empty());
  EXPECT_TRUE(downloads_seen.values().empty());
}

TEST_F(UploadTest, StatusStreamsCompleteWhenTheServiceTerminates) {
  start();
  std::atomic<int> completed{0};
  std::atomic<int> after_end{0};
  auto count_completion = [&] { ++completed; };
  auto count_value = [&](const IOStatus&) {
    // Counts values that arrive once a stream has completed; this must stay at 0.
    if (completed > 0) ++after_end;
  };
  auto uploads = service_->upload_status.get_observable().subscribe(
      count_value, [](rx::error_ptr) {}, count_completion);
  auto downloads = service_->download_status.get_observable().subscribe(
      count_value, [](rx::error_ptr) {}, count_completion);
  service_->Terminate();
  ASSERT_TRUE(service_->WaitTerminated(kWait));
  // One completion for the upload stream and one for the download stream, as the same callback is
  // given to both.
  EXPECT_EQ(completed, 2);
  // A window that notifies after the end sees nothing more.
  service_->NotifyUploadQueue();
  service_->NotifyDownloadQueue();
  EXPECT_EQ(after_end, 0);
  uploads.unsubscribe();
  downloads.unsubscribe();
}

TEST_F(UploadTest, TerminateEndsAQuotaRefreshThatWaitsForTheService) {
  start();
  std::atomic<bool> started{false};
  // Holds the worker in the quota refresh at the start of its pass. Terminate() has to cancel that
  // request too, or the wait below would run out.
  ON_CALL(api_, no_browse()).WillByDefault([&] { http_.block_until_cancelled(&started); });
  service_->NotifyUploadQueue();
  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  service_->Terminate();
  EXPECT_TRUE(service_->WaitTerminated(kWait));
}

TEST_F(UploadTest, ConcurrentAddsAndNotifiesUploadEveryFileOnce) {
  constexpr int kThreads = 4;
  constexpr int kFiles = 200;
  std::mutex mutex;
  std::condition_variable done;
  // A multiset keeps repeated paths, so a file uploaded twice can be told from two different
  // files.
  std::multiset<std::string> seen;
  ON_CALL(uploader_, upload(_, _, _, _, _, _))
      .WillByDefault([&](qor::session&, qor::http&, const std::string&, qor::fs&,
                         qor::cloud_file& file, qor::transfer_progress&) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.insert(file.local_path.str());
        done.notify_all();
      });
  start();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kFiles; ++i) {
        // These files are never created. The mocked uploader reads nothing, and a missing file is
        // still handed to it.
        enqueue(dir_.file("docs/t" + std::to_string(t) + "_" + std::to_string(i)));
        service_->NotifyUploadQueue();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  {
    std::unique_lock<std::mutex> lock(mutex);
    // Waits for the number of uploads and not for TransfersIdle, because the callers can cause
    // several passes and the first idle state may come long before the last file.
    ASSERT_TRUE(done.wait_for(lock, kWait, [&] { return seen.size() >= kThreads * kFiles; }));
  }
  // Lets the worker finish, so that an upload beyond the 800 expected would have been counted
  // before the checks.
  ASSERT_TRUE(service_->WaitIdle(kWait));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kFiles));
  // The set drops repeated paths, so equal sizes prove that no file was sent twice.
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), seen.size());
}

}  // namespace
