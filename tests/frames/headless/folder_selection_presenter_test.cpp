/*
 * Drives the folder selection presenter against the real backup, sync, cache and cloud services
 * and checks what a new folder set does to the settings, the upload queue, a waiting backup and
 * the folder watchers. The services share one database and one session: a test prepares state with
 * store() or the queue mapper, calls the presenter, and reads the result back from the UploadQueue
 * table. A backup begins with a cache refresh, which the fixture can hold inside the mocked log
 * call, so a test decides how long the backup waits. Tests that expect a scan collect the cache
 * states first and then wait with scanned() before they look at the queue.
 */
#include "ui/frames/folder_selection/folder_selection_presenter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "cloud_cache/cache_fixture.h"
#include "cloud_cache/cache_schema.h"
#include "cloud_cache/entry_mapper.h"
#include "cloud_cache/history_mapper.h"
#include "cloud_cache/queue_mapper.h"
#include "core/session/app_session.h"
#include "core/settings/settings_io.h"
#include "frames/transfer_service_rig.h"
#include "fs_impl.h"
#include "posted_steps.h"
#include "service/backup_service.h"
#include "service/cache_service.h"
#include "service/cloud_io_service.h"
#include "service/sync_service.h"
#include "sqlitedb.h"
#include "testing/home_environment.h"
#include "testing/log_capture.h"
#include "testing/mock_cloud_fs_api.h"
#include "testing/no_network_http.h"
#include "testing/subject_collector.h"
#include "testing/temp_dir.h"
#include "thread_pool_impl.h"

namespace {

using ::testing::_;
using folders = std::unordered_set<std::string>;
using paths = std::set<std::string>;

// Bounds the waits for work on other threads, so that a lost signal ends as a failed check and not
// as a hanging run.
constexpr auto kWait = std::chrono::seconds(20);

// GoogleTest takes ownership of the environment, so nothing here deletes it. Initialising the
// constant registers it before RUN_ALL_TESTS, which is when it has to be known.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing_support::home_environment);

// Counts saves and reports success without touching a disk. The fixture has two of these, one for
// the presenter and one for the services, so that a save made by a service is not mistaken for the
// presenter's.
class counting_settings_io : public SettingsIO {
 public:
  bool Load(qor::fs&, Settings&) override { return false; }
  bool Write(qor::fs&, Settings&) override {
    ++writes;
    return true;
  }
  int writes = 0;
};

// Holds a cache refresh at its start until opened, so that a backup stays waiting for the cache
// as long as the test wants.
class gate {
 public:
  // Holds back later passes only; a thread already through pass() is not called back. Close it
  // before starting the backup.
  void close() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = false;
  }
  // The flag stays set, so threads that arrive later go straight through, and opening twice does
  // no harm.
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is checked under the lock, so a spurious wakeup lets nobody through and an
    // open() that came before the wait is not lost.
    changed_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
};

// The real services on an in-memory database with the real schema, the cloud played by a mock
// with nothing new, and backup folders on disk. The transfer service has a session of its
// own in which nobody is logged in, so its workers never take a queued row away from the test.
class FolderSelectionPresenterTest : public ::testing::Test {
 protected:
  FolderSelectionPresenterTest()
      : entries_(db_, keys_), queue_(db_, keys_), history_(db_), pool_(2) {
    // Both schemas go in before any service is built, because the services and the helpers below
    // work on these tables.
    keys_.init_userdb(db_);
    keys_.init_transfer_queuedb(db_);
    session_.create_user("alice", "Alice", "pw", qor::bytes("0123456789abcdef"));
    session_.GetSettings().SetDeviceName("MAC_box");
    // A cache refreshed before: the refresh asks for the change log first, outside its
    // transaction, which is where the test holds it.
    {
      // The inner block gives the settings lock back at once instead of holding it while the
      // services are constructed.
      Settings::Guard lock = session_.GetSettings().Lock();
      session_.GetUserSettings().SetLastCacheUpdate(1600000000);
    }
    // The action leaves the flag and the records as the caller passed them, so the change log
    // brings no entry. It blocks only while the gate is closed.
    ON_CALL(api_, log(_, _, _, _))
        .WillByDefault([this](int64_t, int64_t, bool&, qor::log_records&) { refresh_.pass(); });
    io_ = std::make_unique<CloudIOService>(nobody_, http_, fs_, db_, uploader_, downloader_,
                                           downloader_, api_, history_, entries_, queue_);
    sync_ = std::make_unique<SyncService>(session_, fs_, db_, *io_, queue_);
    cache_ = std::make_unique<CacheService>(session_, service_settings_io_, fs_, http_, pool_, db_,
                                            entries_, api_);
    backup_ = std::make_unique<BackupService>(session_, fs_, db_, *io_, *sync_, *cache_, http_,
                                              service_settings_io_, entries_, queue_);
    presenter_ = std::make_unique<FolderSelectionPresenter>(
        session_, fs_, db_, settings_io_, *backup_, *io_, *cache_, *sync_, queue_);
  }
  // The gate is opened first, since a test that stopped at a failed ASSERT may have left a refresh
  // blocked in it. The presenter and the services then go in the reverse order of their
  // construction, as each was given references to the earlier ones.
  ~FolderSelectionPresenterTest() override {
    refresh_.open();
    presenter_.reset();
    backup_.reset();
    cache_.reset();
    sync_.reset();
    io_->Terminate();
    EXPECT_TRUE(io_->WaitTerminated(kWait));
  }

  // A folder below the test's own with one file in it; its path.
  std::string folder(const std::string& name) {
    const std::string path = dir_.file(name);
    std::filesystem::create_directories(path);
    testing_support::write_file(path + "/" + name + ".txt", "content of " + name);
    return path;
  }
  void store(const folders& set) {
    // Puts the set straight into the settings, past the presenter, so that it counts as no save
    // and starts nothing.
    Settings::Guard lock = session_.GetSettings().Lock();
    session_.GetUserSettings().SetFoldersToBackup(set);
  }
  paths uploads() {
    auto rows = cache_testing::texts(db_, "SELECT path FROM UploadQueue");
    // A set makes the comparison independent of row order, but it also hides duplicates. Tests
    // that care about those ask get_upload_queue_count() as well.
    return paths(rows.begin(), rows.end());
  }
  // Waits for a backup scan to end.
  bool scanned(testing_support::subject_collector<int>& states) {
    // Create the collector before the scan can end, or the state may already have passed. If the
    // state never comes, the second wait is skipped.
    return states.wait_for(BackupScanDone) && backup_->WaitForScan(kWait);
  }

  // Declared first, so it is there before a service can post a step and goes after all of them.
  frames_testing::posted_steps steps_;
  testing_support::temp_dir dir_;
  qor::sqlitedb db_;
  qor::cache keys_;
  qor::entry_mapper entries_;
  qor::queue_mapper queue_;
  qor::io_history_mapper history_;
  qor::fs_impl fs_;
  Session session_;
  Session nobody_;
  testing_support::no_network_http http_;
  ::testing::NiceMock<testing_support::mock_cloud_fs_api> api_;
  gate refresh_;
  frames_testing::null_uploader uploader_;
  frames_testing::null_downloader downloader_;
  counting_settings_io settings_io_;
  counting_settings_io service_settings_io_;
  qor::thread_pool_impl pool_;
  // These pointers follow the members they refer to; destruction in reverse order then takes the
  // services before the database and the mock.
  std::unique_ptr<CloudIOService> io_;
  std::unique_ptr<SyncService> sync_;
  std::unique_ptr<CacheService> cache_;
  std::unique_ptr<BackupService> backup_;
  std::unique_ptr<FolderSelectionPresenter> presenter_;
};

TEST_F(FolderSelectionPresenterTest, TheSameSetChangesNothing) {
  const std::string a = folder("a");
  store({a});
  cache_->Interrupt();
  // Capturing starts after the setup, so that only lines logged by the presenter call and later
  // are searched.
  testing_support::log_capture log("[%l] %v");
  presenter_->SelectFoldersForBackup({a});
  EXPECT_EQ(settings_io_.writes, 0);
  EXPECT_FALSE(backup_->IsActive());
  EXPECT_TRUE(log.with("Folders changed").empty());
  EXPECT_EQ(presenter_->GetSelectedFolders(), folders{a});
}

TEST_F(FolderSelectionPresenterTest, AddedFoldersAloneAreScannedWhenTheCacheIsReadyAndIdle) {
  const std::string a = folder("a");
  const std::string b = folder("b");
  store({a});
  // This call is what sets the test apart from
  // AddingBeforeTheCacheIsReadyStartsABackupOfTheWholeSet: with it just b is scanned, without it
  // both folders are.
  cache_->Interrupt();
  testing_support::subject_collector<int> states(cache_->state);
  presenter_->SelectFoldersForBackup({a, b});
  EXPECT_EQ(presenter_->GetSelectedFolders(), (folders{a, b}));
  EXPECT_EQ(settings_io_.writes, 1);
  ASSERT_TRUE(scanned(states));
  // a/a.txt was never uploaded either, so its absence shows that the scan covered the added folder
  // alone.
  EXPECT_EQ(uploads(), paths{b + "/b.txt"});
}

TEST_F(FolderSelectionPresenterTest, AddingWhileABackupWaitsRestartsItOverTheWholeSet) {
  const std::string a = folder("a");
  const std::string b = folder("b");
  store({a});
  // Closed before the start, so the backup is certain to be still waiting when the set changes.
  refresh_.close();
  backup_->StartBackup();
  ASSERT_TRUE(backup_->IsActive());
  // Subscribing after the start is early enough here, because the closed gate keeps the scan from
  // ending.
  testing_support::subject_collector<int> states(cache_->state);

  presenter_->SelectFoldersForBackup({a, b});
  EXPECT_EQ(settings_io_.writes, 1);
  refresh_.open();
  ASSERT_TRUE(scanned(states));
  EXPECT_EQ(uploads(), (paths{a + "/a.txt", b + "/b.txt"}));
}

TEST_F(FolderSelectionPresenterTest, AddingBeforeTheCacheIsReadyStartsABackupOfTheWholeSet) {
  const std::string a = folder("a");
  const std::string b = folder("b");
  store({a});
  // The update time stored by the constructor does not make the cache ready.
  ASSERT_FALSE(cache_->IsReady());
  testing_support::subject_collector<int> states(cache_->state);
  presenter_->SelectFoldersForBackup({a, b});
  ASSERT_TRUE(scanned(states));
  EXPECT_EQ(uploads(), (paths{a + "/a.txt", b + "/b.txt"}));
}

TEST_F(FolderSelectionPresenterTest, RemovedFoldersLoseTheirQueuedUploadsLiterallyAndAreWritten) {
  // '_' and '%' are wildcards of LIKE; the folder names must match as they are.
  const std::string keep = folder("keep");
  const std::string underscore = folder("a_b");
  const std::string percent = folder("50%");
  const std::string similar = folder("aXb");
  const std::string longer = folder("a_bc");
  store({keep, underscore, percent, similar, longer});
  // Rows that a careless LIKE would take too: the pattern a_b/% also matches aXb/5, 50%/% also
  // matches 50X/6, and a prefix without its slash would catch a_bc/7. The row deep/3 shows that
  // nested files go with their folder.
  for (const std::string& path :
       {keep + "/1", underscore + "/2", underscore + "/deep/3", percent + "/4", similar + "/5",
        dir_.file("50X") + "/6", longer + "/7"}) {
    queue_.add_to_upload_queue(path, 0);
  }
  sync_->Start();
  // The watchers are counted after the posted steps have run, here and again after the removal.
  steps_.run();
  ASSERT_EQ(sync_->WatcherCount(), 5u);

  presenter_->SelectFoldersForBackup({keep, similar, longer});
  EXPECT_EQ(uploads(),
            (paths{keep + "/1", similar + "/5", dir_.file("50X") + "/6", longer + "/7"}));
  // Seven rows less a_b/2, a_b/deep/3 and 50%/4 leave four. The count also rules out duplicates,
  // which the set above would hide.
  EXPECT_EQ(queue_.get_upload_queue_count(), 4u);
  EXPECT_EQ(settings_io_.writes, 1);
  EXPECT_FALSE(backup_->IsActive());
  // No folder is watched that is no longer chosen.
  steps_.run();
  EXPECT_EQ(sync_->WatcherCount(), 3u);
}

TEST_F(FolderSelectionPresenterTest, RemovingWhileABackupWaitsKeepsItFromQueueingTheFolderAgain) {
  const std::string a = folder("a");
  const std::string b = folder("b");
  store({a, b});
  refresh_.close();
  backup_->StartBackup();
  ASSERT_TRUE(backup_->IsActive());
  testing_support::subject_collector<int> states(cache_->state);

  // The waiting backup was started with both folders, and b/b.txt is still on disk, so it would be
  // queued if the old set were still used.
  presenter_->SelectFoldersForBackup({a});
  refresh_.open();
  ASSERT_TRUE(scanned(states));
  EXPECT_EQ(uploads(), paths{a + "/a.txt"});
}

TEST_F(FolderSelectionPresenterTest, DroppedFilesAreQueuedOnceInOneTransactionThenNotified) {
  testing_support::subject_collector<IOStatus> statuses(io_->upload_status);
  // An empty drop still reports the queue size, which is 0.
  presenter_->QueueFilesForUpload({});
  ASSERT_TRUE(
      statuses.wait_for_match([](const IOStatus& s) { return s.status == QueueSizeChanged; }));
  EXPECT_EQ(statuses.values().back().value, 0u);

  // "Åsa.txt", outside every backup folder, dropped twice.
  const std::wstring name = L"\u00c5sa.txt";
  // The name goes in as wide text and is expected back from the table as UTF-8, where U+00C5 is
  // the two bytes C3 85.
  const std::wstring file = qor::path(dir_.file("elsewhere")).get_path_u16() + L"/" + name;
  presenter_->QueueFilesForUpload({file, L"/tmp/other.bin", file});
  // Asking for the value 2 skips the earlier report of 0. Three dropped names give two rows, since
  // the first and the third are the same file.
  ASSERT_TRUE(statuses.wait_for_match(
      [](const IOStatus& s) { return s.status == QueueSizeChanged && s.value == 2; }));
  EXPECT_EQ(uploads(), (paths{dir_.file("elsewhere") + "/\xc3\x85sa.txt", "/tmp/other.bin"}));
  // A file still queued from an earlier drop adds no second row either.
  presenter_->QueueFilesForUpload({file});
  EXPECT_EQ(queue_.get_upload_queue_count(), 2u);
}

}  // namespace
