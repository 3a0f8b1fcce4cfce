/*
 * Runs whole backups over real files in a temporary folder, with a real database and a mocked
 * cloud. StartBackup first has CacheService refresh the cloud cache; when that is ready, the scan
 * compares local files with the cached entries and fills the upload and delete queues, which the
 * tests read straight from their tables. Progress shows in cache_->state as CacheRefreshing,
 * CacheReady, BackupScanning and BackupScanDone. A scan that completes commits its queue changes
 * and calls the notify callback once; a cancelled or failed one rolls them back and does not
 * notify.
 */
#include "service/backup_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "closure_queue.h"
#include "cloud/cloud_fs_api.h"
#include "cloud_cache/cache_fixture.h"
#include "cloud_cache/queue_mapper.h"
#include "core/session/app_session.h"
#include "core/settings/settings_io.h"
#include "fs_impl.h"
#include "http.h"
#include "service/cache_service.h"
#include "service/sync_service.h"
#include "settings_environment.h"
#include "testing/mock_cloud_fs_api.h"
#include "testing/no_network_http.h"
#include "testing/subject_collector.h"
#include "testing/temp_dir.h"
#include "thread_pool_impl.h"

namespace {

using cache_testing::make_file;
using cache_testing::scalar;
using cache_testing::texts;
using ::testing::_;
using ::testing::NiceMock;
using testing_support::mock_cloud_fs_api;
using testing_support::no_network_http;

// An upper limit for waits that normally end much sooner, so a fault fails the test instead of
// hanging it.
constexpr auto kWait = std::chrono::seconds(20);

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new settings_testing::Environment);

// Keeps the settings off the disk. The fixture makes Write succeed; Load has no action set, so
// gMock would return false for it.
class mock_settings_io : public SettingsIO {
 public:
  MOCK_METHOD(bool, Load, (qor::fs&, Settings&), (override));
  MOCK_METHOD(bool, Write, (qor::fs&, Settings&), (override));
};

// The real file system, except for folders that cannot be opened and files that make the
// scan fail, neither of which root (as CI runs) can arrange with permissions.
class faulty_fs : public qor::fs_impl {
 public:
  using qor::fs_impl::ls;
  // Returns false for a marked folder, as for one that cannot be opened. The paths are compared as
  // exact strings. The inner block gives the lock back before the real listing runs, since a
  // callback that lists a sub-folder would otherwise lock the same mutex again and deadlock.
  bool ls(const qor::path& folder, const ls_callback& callback) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (unreadable_.count(folder.str())) return false;
    }
    return qor::fs_impl::ls(folder, callback);
  }
  // Stands for a disk that fails in the middle of a scan: the other files keep their real sizes,
  // and this one name throws.
  uint64_t get_file_size(const qor::path& p) override {
    if (p.get_name_u8() == "explodes.bin") throw std::runtime_error("disk went away");
    return qor::fs_impl::get_file_size(p);
  }
  void make_unreadable(const std::string& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    unreadable_.insert(folder);
  }

 private:
  std::mutex mutex_;
  std::set<std::string> unreadable_;
};

template <class T>
using collector = testing_support::subject_collector<T>;

// Wires the real services together around mocks for the cloud and the settings file. The services
// are declared last because they hold on to the members above them.
class BackupServiceTest : public ::testing::Test {
 protected:
  BackupServiceTest() : entries_(db_, keys_), queue_(db_, keys_), pool_(4) {
    // The tables must exist before the services and the tests use the mappers, which work on this
    // database.
    keys_.init_userdb(db_);
    keys_.init_transfer_queuedb(db_);
    // A user and a device name are needed before any backup. cloud() below uses the same
    // "MAC_box"; with another name the cached rows would not line up with the local files.
    session_.create_user("alice", "Alice", "pw", qor::bytes());
    session_.GetSettings().SetDeviceName("MAC_box");
    // The cloud answers with an empty page, so a refresh ends quickly and leaves in place the rows
    // that the tests cache themselves.
    ON_CALL(api_, browse(_, _, _, _))
        .WillByDefault(
            [](qor::on_file&&, int64_t, uint64_t, uint64_t) -> qor::listing_page { return {}; });
    ON_CALL(settings_io_, Write(_, _)).WillByDefault([](qor::fs&, Settings&) { return true; });

    SyncService::Hooks hooks;
    // Work meant for the GUI thread is posted to gui_, which the tests do not pump, and the hook
    // below reports that no thread is the GUI thread.
    hooks.poster = gui_.poster();
    hooks.on_gui_thread = [] { return false; };
    sync_ = std::make_unique<SyncService>(session_, fs_, db_, queue_, std::move(hooks));
    cache_ = std::make_unique<CacheService>(session_, settings_io_, fs_, http_, pool_, db_,
                                            entries_, api_);
    // The fourth argument is the notify callback. It may run on another thread, hence the atomic
    // counter.
    backup_ = std::make_unique<BackupService>(
        session_, fs_, db_, [this] { ++notifies_; }, *sync_, *cache_, http_, settings_io_, entries_,
        queue_);
  }
  // BackupService was given references to the other two services, so it goes first; the order is
  // spelled out here and does not hang on how the members are declared.
  ~BackupServiceTest() override {
    backup_.reset();
    cache_.reset();
    sync_.reset();
  }

  std::string local(const std::string& relative) { return dir_.file(relative); }
  // Missing parent folders are made first, so a test can write "docs/sub/deeper/deep.txt" in one
  // call. The full local path is returned for use in the expectations.
  std::string write(const std::string& relative, const std::string& content) {
    const std::string path = local(relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    testing_support::write_file(path, content);
    return path;
  }
  std::string cloud(const std::string& local_path) {
    return session_.make_cloud_path("MAC_box", local_path).str();
  }
  // Caches the cloud copy of a local path.
  void cache(const std::string& local_path, uint64_t size, const std::string& md5) {
    qor::cloud_file file = make_file(cloud(local_path), size, md5);
    entries_.insert_file(file);
  }
  std::set<std::string> uploads() {
    auto rows = texts(db_, "SELECT path FROM UploadQueue");
    return std::set<std::string>(rows.begin(), rows.end());
  }
  std::set<std::string> deletes() {
    // The delete queue stores the id of a cached entry, so its path comes from a join. These are
    // cloud paths, whereas uploads() returns local ones.
    auto rows = texts(db_,
                      "SELECT DirEntry.path FROM DeleteQueue JOIN DirEntry ON "
                      "DeleteQueue.cloud_file = DirEntry.id");
    return std::set<std::string>(rows.begin(), rows.end());
  }
  // Runs a backup of `folders` to its end.
  void run_backup(std::unordered_set<std::string> folders) {
    // Subscribed before the start, so that the first states are not missed.
    collector<int> states(cache_->state);
    backup_->StartBackup(std::move(folders));
    ASSERT_TRUE(states.wait_for(BackupScanDone));
    // BackupScanDone is emitted from inside the run, so the tests wait for the run itself to
    // finish before they look at what it leaves behind. A failed ASSERT here leaves this helper
    // but does not stop the test that called it.
    ASSERT_TRUE(backup_->WaitForScan(kWait));
  }

  testing_support::temp_dir dir_;
  Session session_;
  NiceMock<mock_settings_io> settings_io_;
  faulty_fs fs_;
  no_network_http http_;
  qor::sqlitedb db_;
  qor::cache keys_;
  qor::entry_mapper entries_;
  qor::queue_mapper queue_;
  NiceMock<mock_cloud_fs_api> api_;
  qor::closure_queue gui_;
  std::atomic<int> notifies_{0};
  qor::thread_pool_impl pool_;
  std::unique_ptr<SyncService> sync_;
  std::unique_ptr<CacheService> cache_;
  std::unique_ptr<BackupService> backup_;
};

TEST_F(BackupServiceTest, ScanClassifiesEveryFileAgainstTheCache) {
  const std::string root = local("docs");
  const std::string fresh = write("docs/new.txt", "brand new");
  const std::string same = write("docs/same.txt", "hello");
  // Five bytes, like the cached copy, so the size agrees and the digest has to reveal the change.
  const std::string changed = write("docs/changed.txt", "hellO");
  const std::string resized = write("docs/resized.txt", "longer now");
  // Empty files are not uploaded. The cached 7-byte copy is queued for deletion, just as if the
  // local file were gone.
  const std::string empty = write("docs/empty.txt", "");
  // Ignored by name, and its cloud copy is queued for deletion. The comparison is case-sensitive:
  // THUMBS.DB below is uploaded like any other file.
  const std::string thumbs = write("docs/Thumbs.db", "thumbnails");
  const std::string capitals = write("docs/THUMBS.DB", "not ignored");
  const std::string deep = write("docs/sub/deeper/deep.txt", "deep");
  const std::string gone = local("docs/gone.txt");
  // MD5("hello"), in lower case: digests compare without regard to case.
  cache(same, 5, "5d41402abc4b2a76b9719d911017c592");
  cache(changed, 5, "5d41402abc4b2a76b9719d911017c592");
  // Ten bytes locally against 3 in the cache: the size alone decides, so the digest can be any
  // text.
  cache(resized, 3, "whatever");
  cache(gone, 4, "whatever");
  cache(empty, 7, "whatever");
  cache(thumbs, 10, "whatever");

  collector<int> states(cache_->state);
  collector<std::pair<std::wstring, uint64_t>> progress(backup_->scan_progress);
  run_backup({root});

  EXPECT_EQ(uploads(), (std::set<std::string>{fresh, changed, resized, capitals, deep}));
  EXPECT_EQ(deletes(), (std::set<std::string>{cloud(gone), cloud(empty), cloud(thumbs)}));
  std::set<std::wstring> names;
  for (const auto& value : progress.values()) names.insert(value.first);
  // Unchanged files are reported as progress too, but the empty file and Thumbs.db are missing:
  // they are skipped before that point.
  EXPECT_EQ(names, (std::set<std::wstring>{L"new.txt", L"same.txt", L"changed.txt", L"resized.txt",
                                           L"THUMBS.DB", L"deep.txt"}));
  EXPECT_EQ(states.values(),
            (std::vector<int>{CacheRefreshing, CacheReady, BackupScanning, BackupScanDone}));
  EXPECT_EQ(notifies_.load(), 1);
  EXPECT_TRUE(sync_->IsEnabled());  // restarted
  EXPECT_FALSE(backup_->IsActive());
}

TEST_F(BackupServiceTest, LaterCacheRefreshDoesNotScanAgain) {
  const std::string root = local("docs");
  write("docs/a.txt", "a");
  run_backup({root});
  ASSERT_FALSE(backup_->IsActive());

  collector<int> states(cache_->state);
  // CacheReady is what set off the scan in the run above. With that run over, the same signal must
  // leave the backup service idle.
  cache_->UpdateCache();
  ASSERT_TRUE(states.wait_for(CacheReady));
  cache_.reset();  // waits for the refresh job, and with it anything inside its emission
  EXPECT_EQ(states.values(), (std::vector<int>{CacheRefreshing, CacheReady}));
  EXPECT_EQ(notifies_.load(), 1);
  cache_ = std::make_unique<CacheService>(session_, settings_io_, fs_, http_, pool_, db_, entries_,
                                          api_);
}

TEST_F(BackupServiceTest, NoFoldersStillCommitsWakesAndRestarts) {
  collector<int> states(cache_->state);
  // With no folders the run still passes through all four states, notifies once and restarts the
  // sync.
  run_backup({});
  EXPECT_EQ(states.values(),
            (std::vector<int>{CacheRefreshing, CacheReady, BackupScanning, BackupScanDone}));
  EXPECT_EQ(notifies_.load(), 1);
  EXPECT_TRUE(sync_->IsEnabled());
}

TEST_F(BackupServiceTest, CancelBeforeTheCacheIsReadyScansNothing) {
  const std::string root = local("docs");
  write("docs/a.txt", "a");
  std::mutex mutex;
  std::condition_variable cv;
  bool listing = false;
  bool release = false;
  ON_CALL(api_, browse(_, _, _, _))
      .WillByDefault([&](qor::on_file&&, int64_t, uint64_t, uint64_t) -> qor::listing_page {
        std::unique_lock<std::mutex> lock(mutex);
        listing = true;
        cv.notify_all();
        cv.wait_for(lock, kWait, [&] { return release; });
        return {};
      });
  collector<int> states(cache_->state);
  backup_->StartBackup({root});
  // A run counts as active from StartBackup on, while the cache is still being refreshed and no
  // scan has begun.
  EXPECT_TRUE(backup_->IsActive());
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, kWait, [&] { return listing; }));
  }
  backup_->CancelOngoingBackup();
  // The cancel takes effect at once, although the refresh is still held in browse.
  EXPECT_FALSE(backup_->IsActive());
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(states.wait_for(CacheReady));
  cache_.reset();
  cache_ = std::make_unique<CacheService>(session_, settings_io_, fs_, http_, pool_, db_, entries_,
                                          api_);

  // Cancelling stops the backup but not the refresh, which goes on to CacheReady. No
  // BackupScanning follows.
  EXPECT_EQ(states.values(), (std::vector<int>{CacheRefreshing, CacheReady}));
  EXPECT_TRUE(uploads().empty());
  EXPECT_EQ(notifies_.load(), 0);
}

TEST_F(BackupServiceTest, CancelDuringTheScanRollsBackEveryQueueChange) {
  const std::string root = local("docs");
  write("docs/a.txt", "a");
  write("docs/b.txt", "b");
  write("docs/sub/c.txt", "c");
  const std::string earlier = write("elsewhere/queued.txt", "q");
  // Queued before the backup starts, so it lies outside the scan's transaction and must survive
  // the rollback.
  queue_.add_to_upload_queue(earlier, 0);
  const std::string gone = local("docs/gone.txt");
  cache(gone, 4, "whatever");

  collector<int> states(cache_->state);
  // Cancels from within the scan's own progress report, so the cancel is sure to fall in the
  // middle of the scan, without any timing.
  auto cancel = backup_->scan_progress.get_observable().subscribe(
      [this](const std::pair<std::wstring, uint64_t>&) { backup_->CancelOngoingBackup(); });
  backup_->StartBackup({root});
  ASSERT_TRUE(states.wait_for(BackupScanDone));
  ASSERT_TRUE(backup_->WaitForScan(kWait));
  cancel.unsubscribe();

  EXPECT_EQ(uploads(), (std::set<std::string>{earlier}));
  EXPECT_TRUE(deletes().empty());
  EXPECT_EQ(notifies_.load(), 0);
  // A cancelled run does not restart the sync, unlike one that completes.
  EXPECT_FALSE(sync_->IsEnabled());
  EXPECT_FALSE(backup_->IsActive());
}

// The folder-selection window cancels the running scan and at once starts another run: the old
// scan must stop on its own flag, and its end must not end the new run.
TEST_F(BackupServiceTest, ReplacingRunStopsTheOldScanAndScansItself) {
  const std::string root = local("docs");
  const std::string a = write("docs/a.txt", "a");
  const std::string b = write("docs/b.txt", "b");
  std::atomic<bool> replaced{false};
  collector<int> states(cache_->state);
  auto replace = backup_->scan_progress.get_observable().subscribe(
      [&](const std::pair<std::wstring, uint64_t>&) {
        // The first report alone replaces the run. Without this, each report of the new run would
        // cancel it and start yet another.
        if (replaced.exchange(true)) return;
        backup_->CancelOngoingBackup();
        backup_->StartBackup({root});
      });
  backup_->StartBackup({root});
  // Two runs mean two BackupScanDone states, one from the cancelled scan and one from its
  // replacement. Waiting for one would let the checks run too early.
  ASSERT_TRUE(states.wait_for(BackupScanDone, 2));
  ASSERT_TRUE(backup_->WaitForScan(kWait));
  replace.unsubscribe();

  EXPECT_EQ(uploads(), (std::set<std::string>{a, b}));
  // The cancelled scan does not notify, so the single call comes from the replacement.
  EXPECT_EQ(notifies_.load(), 1);
  EXPECT_FALSE(backup_->IsActive());
}

TEST_F(BackupServiceTest, UnreadableFoldersKeepTheirCloudCopies) {
  // A backup folder that is gone (unmounted, renamed) and a sub-folder that cannot be opened.
  const std::string missing = local("unmounted");
  const std::string missing_file = missing + "/photo.jpg";
  // The whole folder is absent, so its files look deleted; since the folder itself cannot be
  // listed, its cloud copy has to stay.
  cache(missing_file, 10, "whatever");
  const std::string root = local("docs");
  const std::string kept = write("docs/locked/inside.txt", "inside");
  const std::string outside = local("docs/removed.txt");
  fs_.make_unreadable(local("docs/locked"));
  cache(kept, 6, "whatever");
  // The docs folder can be read and this file is not in it, so it really was removed and is the
  // one deletion expected.
  cache(outside, 6, "whatever");

  run_backup({missing, root});

  EXPECT_EQ(deletes(), (std::set<std::string>{cloud(outside)}));
  // The file in the locked folder exists, but the scan cannot reach it, so it is not queued for
  // upload either.
  EXPECT_TRUE(uploads().empty());
  EXPECT_EQ(notifies_.load(), 1);
}

TEST_F(BackupServiceTest, LookAlikeFolderNamesDoNotTouchEachOther) {
  // '_' must not act as a wildcard: scanning "a_b" leaves "aXb" alone.
  const std::string underscore = local("a_b");
  write("a_b/one.txt", "one");
  const std::string sibling = write("aXb/two.txt", "two");
  // In an SQL LIKE pattern "%" matches any run of characters, so an unescaped "c%d" would also
  // take in "cYYd".
  const std::string percent = local("c%d");
  write("c%d/three.txt", "three");
  const std::string other = write("cYYd/four.txt", "four");
  // Both siblings exist on disk but their folders are not scanned. Had a pattern matched their
  // cached rows, they would count as missing locally and turn up in deletes().
  cache(sibling, 3, "whatever");
  cache(other, 4, "whatever");

  run_backup({underscore, percent});

  EXPECT_TRUE(deletes().empty());
}

TEST_F(BackupServiceTest, FailingScanRollsBackAndStillEnds) {
  const std::string root = local("docs");
  write("docs/a.txt", "a");
  // The name that faulty_fs throws for. Whether a.txt is reached before or after it, nothing may
  // remain queued.
  write("docs/explodes.bin", "boom");
  collector<int> states(cache_->state);
  run_backup({root});

  EXPECT_TRUE(uploads().empty());
  // The end is announced after a failure as well; otherwise run_backup would wait for a state that
  // does not come.
  EXPECT_EQ(states.values().back(), BackupScanDone);
  EXPECT_EQ(notifies_.load(), 0);
  EXPECT_FALSE(backup_->IsActive());
}

TEST_F(BackupServiceTest, OddFileNamesDoNotEndTheScan) {
  const std::string root = local("docs");
  // The byte E9 is "é" in Latin-1 but is not valid UTF-8 here, so turning the name into the wide
  // string of a progress report must not throw.
  const std::string odd = write("docs/caf\xe9.txt", "latin-1 name");
  collector<std::pair<std::wstring, uint64_t>> progress(backup_->scan_progress);
  run_backup({root});
  EXPECT_EQ(uploads(), (std::set<std::string>{odd}));
  ASSERT_EQ(progress.values().size(), 1u);
  // "latin-1 name" is 12 bytes long. The name in the report is left unchecked.
  EXPECT_EQ(progress.values()[0].second, 12u);
}

// Names the cloud cannot hold: the scan queues them for the upload worker to refuse, and what
// an earlier, lossy mapping stored for them (U+FFFD for a bad byte, a folder for each '\')
// stays in the cloud.
TEST_F(BackupServiceTest, NamesTheCloudCannotHoldAreQueuedForRefusalAndTrashNothing) {
  const std::string root = local("docs");
  // Neither FF nor FE is valid in UTF-8, so an altering mapping turns both names into the same
  // "c\xef\xbf\xbd.txt". The one cached row of 25 bytes has the size of the second file.
  const std::string ff = write("docs/c\xff.txt", "seventeen bytes..");
  const std::string fe = write("docs/c\xfe.txt", "twenty-five bytes........");
  // Here "\n" is a real newline and "\\" one backslash in a single file name. The next line makes
  // a folder holding back.txt. If the backslash became a slash, both would share one cloud path.
  const std::string slash = write("docs/new\nline\\back.txt", "a backslash name");
  const std::string real = write("docs/new\nline/back.txt", "a real folder");
  const std::string below = write("docs/bad\xe9/inside.txt", "below a latin-1 folder");
  const std::string gone = local("docs/gone.txt");
  // Earlier uploads under the altered names, and one file that is really gone.
  cache(local("docs/c\xef\xbf\xbd.txt"), 25, "whatever");
  cache(local("docs/new\nline/back.txt"), 13, "8D8C21C7CB5D5C4A0A0F2EF2E1CC5C3B");
  cache(local("docs/bad\xef\xbf\xbd/inside.txt"), 22, "whatever");
  cache(gone, 4, "whatever");

  run_backup({root});

  EXPECT_EQ(uploads(), (std::set<std::string>{ff, fe, slash, real, below}));
  // The rows under altered names stay although no local file bears exactly those names. The file
  // that is truly gone is still queued, so the caution does not switch deletion off for the whole
  // folder.
  EXPECT_EQ(deletes(), (std::set<std::string>{cloud(gone)}));
}

TEST_F(BackupServiceTest, AFolderTheCloudCannotNameMarksNothingForDeletion) {
  const std::string root = local("caf\xe9");
  const std::string inside = write("caf\xe9/photo.jpg", "a photo");
  cache(local("caf\xe9/photo.jpg"), 7, "whatever");
  // No local file matches this row, so in an ordinary folder it would be queued for deletion. Here
  // the backup folder's own name has the bad byte, and nothing below it may be marked.
  cache(local("caf\xe9/old.jpg"), 9, "whatever");
  run_backup({root});
  EXPECT_EQ(uploads(), (std::set<std::string>{inside}));
  EXPECT_TRUE(deletes().empty());
  // The run still counts as complete: its upload is committed and announced.
  EXPECT_EQ(notifies_.load(), 1);
}

}  // namespace
