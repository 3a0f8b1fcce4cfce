#include "service/sync_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "closure_queue.h"
#include "cloud_cache/cache_fixture.h"
#include "cloud_cache/queue_mapper.h"
#include "core/session/app_session.h"
#include "fs_event.h"
#include "fs_impl.h"
#include "settings_environment.h"
#include "testing/burst_timer.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace {

using cache_testing::make_file;
using cache_testing::texts;

constexpr auto kWait = std::chrono::seconds(20);
// The service's wake-up delay after the last change of a burst.
constexpr auto kDebounce = std::chrono::milliseconds(1000);
// How long to watch for a second wake-up once the first was seen.
constexpr auto kQuiet = std::chrono::milliseconds(500);
// A burst the machine stalled in for a whole delay may rightly wake twice; it is sent again.
constexpr int kTries = 3;
// What a wake-up that found both queues empty logs.
constexpr const char* kEmptyWakeUp = "Watcher changes made, 0 to upload, 0 to delete";

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new settings_testing::Environment);

// The test thread plays the GUI thread: closures posted to it run when the test pumps them.
class SyncServiceTest : public ::testing::Test {
 protected:
  SyncServiceTest() : entries_(db_, keys_), queue_(db_, keys_) {
    keys_.init_userdb(db_);
    keys_.init_transfer_queuedb(db_);
    session_.create_user("alice", "Alice", "pw", qor::bytes());
    session_.GetSettings().SetDeviceName("MAC_box");
    service_ = make_service();
  }

  std::unique_ptr<SyncService> make_service() {
    SyncService::Hooks hooks;
    hooks.poster = gui_.poster();
    const std::thread::id gui = std::this_thread::get_id();
    hooks.on_gui_thread = [gui] { return std::this_thread::get_id() == gui; };
    hooks.notify_upload = [this] { ++notifies_; };
    hooks.latency = std::chrono::milliseconds(50);
    return std::make_unique<SyncService>(session_, fs_, db_, queue_, std::move(hooks));
  }

  std::string write(const std::string& relative, const std::string& content) {
    const std::string path = dir_.file(relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    testing_support::write_file(path, content);
    return path;
  }
  // Delivers one event the way a watcher does, then waits for the queue work it causes.
  void event(const std::string& path, int type) {
    const qor::path changed(path);
    service_->OnFSEvent(qor::fs_event(changed, type));
    ASSERT_TRUE(service_->WaitForPendingWork(kWait));
  }
  std::string cloud(const std::string& local) {
    return session_.make_cloud_path("MAC_box", local).str();
  }
  void cache(const std::string& local) {
    qor::cloud_file file = make_file(cloud(local));
    entries_.insert_file(file);
  }
  std::set<std::string> uploads() {
    auto rows = texts(db_, "SELECT path FROM UploadQueue");
    return std::set<std::string>(rows.begin(), rows.end());
  }
  std::set<std::string> deletes() {
    auto rows = texts(db_,
                      "SELECT DirEntry.path FROM DeleteQueue JOIN DirEntry ON "
                      "DeleteQueue.cloud_file = DirEntry.id");
    return std::set<std::string>(rows.begin(), rows.end());
  }
  // Waits until the upload worker was woken `n` times, then watches a while for more.
  bool wait_for_notifies(int n) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (notifies_.load() < n) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(kQuiet);
    return true;
  }
  // Waits until a wake-up found nothing queued, then watches a while for a notification.
  bool wait_for_empty_wake_up() {
    if (!log_.wait_for(kEmptyWakeUp, kWait)) return false;
    std::this_thread::sleep_for(kQuiet);
    return true;
  }
  // Runs posted closures until `done` holds; false on timeout.
  bool pump_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      gui_.wait(std::chrono::milliseconds(20));
      gui_.run_pending();
    }
    return true;
  }
  void set_folders(std::unordered_set<std::string> folders) {
    Settings::Guard lock = session_.GetSettings().Lock();
    session_.GetUserSettings().SetFoldersToBackup(folders);
  }

  // First, so that it is in place before the service's threads log.
  testing_support::log_capture log_;
  testing_support::temp_dir dir_;
  Session session_;
  qor::fs_impl fs_;
  qor::sqlitedb db_;
  qor::cache keys_;
  qor::entry_mapper entries_;
  qor::queue_mapper queue_;
  qor::closure_queue gui_;
  std::atomic<int> notifies_{0};
  std::unique_ptr<SyncService> service_;
};

TEST_F(SyncServiceTest, IgnoredNamesAreSkippedByteForByte) {
  const struct {
    const char* name;
    bool queued;
  } cases[] = {
      {"Thumbs.db", false},    {"thumbs.db", false}, {".DS_Store", false},
      {".desktop.ini", false}, {"THUMBS.DB", true},  {"Thumbs.db.txt", true},
  };
  for (const auto& c : cases) {
    const std::string path = write(std::string("docs/") + c.name, "content");
    event(path, qor::fs_created);
    EXPECT_EQ(uploads().count(path), c.queued ? 1u : 0u) << c.name;
  }
}

TEST_F(SyncServiceTest, EmptyFileIsQueuedOnceItHasContent) {
  const std::string path = write("docs/note.txt", "");
  event(path, qor::fs_created);
  EXPECT_TRUE(uploads().empty());
  write("docs/note.txt", "now with words");
  event(path, qor::fs_modified);
  EXPECT_EQ(uploads(), (std::set<std::string>{path}));
}

TEST_F(SyncServiceTest, FolderMovedInQueuesItsFilesAndWakesOnce) {
  const std::string folder = dir_.file("docs/album");
  const std::string a = write("docs/album/a.jpg", "a");
  const std::string b = write("docs/album/2019/b.jpg", "bb");
  write("docs/album/empty.jpg", "");
  write("docs/album/2019/Thumbs.db", "thumbs");

  event(folder, qor::fs_moved_to);
  EXPECT_EQ(uploads(), (std::set<std::string>{a, b}));
  ASSERT_TRUE(wait_for_notifies(1));
  EXPECT_EQ(notifies_.load(), 1);
}

TEST_F(SyncServiceTest, RemovedOrModifiedFolderThatStillExistsChangesNothing) {
  const std::string folder = dir_.file("docs/album");
  write("docs/album/a.jpg", "a");
  event(folder, qor::fs_removed);
  event(folder, qor::fs_modified);
  EXPECT_TRUE(uploads().empty());
  EXPECT_TRUE(deletes().empty());
  // A change of nothing cached brings a wake-up that must find nothing the folder queued.
  event(dir_.file("docs/never_seen.txt"), qor::fs_removed);
  ASSERT_TRUE(wait_for_empty_wake_up());
  EXPECT_EQ(notifies_.load(), 0);
}

TEST_F(SyncServiceTest, VanishedPathsQueueOnlyCachedFilesForDeletion) {
  const std::string cached = dir_.file("docs/was_here.txt");
  const std::string uncached = dir_.file("docs/never_seen.txt");
  const std::string folder = dir_.file("docs/gone_folder");
  cache(cached);
  cache(folder + "/inside.txt");

  event(cached, qor::fs_removed);
  event(uncached, qor::fs_removed);
  event(folder, qor::fs_removed);  // its files arrive one by one, if at all
  EXPECT_EQ(deletes(), (std::set<std::string>{cloud(cached)}));
  EXPECT_TRUE(uploads().empty());
}

// A vanished name the cloud cannot hold stands, under its altered cloud path, for another file:
// nothing goes to the trash. A changed one is queued for the upload worker, which refuses it.
TEST_F(SyncServiceTest, NamesTheCloudCannotHoldTrashNothing) {
  const std::string real = dir_.file("docs/a/b.txt");
  cache(real);
  cache(dir_.file("docs/c\xef\xbf\xbd.txt"));
  event(dir_.file("docs/a\\b.txt"), qor::fs_removed);
  event(dir_.file("docs/c\xff.txt"), qor::fs_removed);
  event(dir_.file("docs/bad\xe9"), qor::fs_moved_from);
  EXPECT_TRUE(deletes().empty());

  const std::string changed = write("docs/a\\b.txt", "changed");
  event(changed, qor::fs_modified);
  EXPECT_EQ(uploads(), (std::set<std::string>{changed}));
}

TEST_F(SyncServiceTest, SymbolicLinksAreNeverFollowed) {
  // The scan's walk skips links, so a link is nothing here as well: uploading its target would
  // have the next scan mark it for deletion again.
  const std::string target = write("elsewhere/target.txt", "target");
  const std::string link = dir_.file("docs/link.txt");
  std::filesystem::create_directories(dir_.file("docs"));
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  cache(link);
  const std::string folder_link = dir_.file("docs/folder_link");
  ASSERT_EQ(::symlink(dir_.file("elsewhere").c_str(), folder_link.c_str()), 0);

  event(link, qor::fs_created);
  event(folder_link, qor::fs_moved_to);
  EXPECT_TRUE(uploads().empty());
  EXPECT_EQ(deletes(), (std::set<std::string>{cloud(link)}));
}

TEST_F(SyncServiceTest, BurstOfEventsWakesTheUploadWorkerAtMostOnce) {
  for (int attempt = 1;; ++attempt) {
    // A fresh service, so that no wake-up of an earlier try is still to come.
    service_.reset();
    service_ = make_service();
    notifies_ = 0;
    std::vector<std::string> paths;
    for (int i = 0; i < 20; ++i) {
      paths.push_back(
          write("docs/" + std::to_string(attempt) + "/f" + std::to_string(i) + ".txt", "x"));
    }
    testing_support::burst_timer burst;
    for (const std::string& path : paths) {
      burst.call([&] { event(path, qor::fs_created); });
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    for (const std::string& path : paths) EXPECT_EQ(uploads().count(path), 1u) << path;
    ASSERT_TRUE(wait_for_notifies(1));
    if (!burst.stalled(kDebounce)) {
      EXPECT_EQ(notifies_.load(), 1);
      return;
    }
    ASSERT_LT(attempt, kTries) << "the machine stalled inside every burst";
  }
}

TEST_F(SyncServiceTest, WakeUpWithEmptyQueuesDoesNotNotify) {
  event(dir_.file("docs/never_seen.txt"), qor::fs_removed);
  ASSERT_TRUE(wait_for_empty_wake_up());
  EXPECT_EQ(notifies_.load(), 0);
}

TEST_F(SyncServiceTest, StartWatchesExistingFoldersOnly) {
  const std::string docs = dir_.file("docs");
  const std::string photos = dir_.file("photos");
  std::filesystem::create_directories(docs);
  std::filesystem::create_directories(photos);
  set_folders({docs, photos, dir_.file("missing")});
  service_->Start();
  EXPECT_TRUE(service_->IsEnabled());
  EXPECT_EQ(service_->WatcherCount(), 0u);  // built later, on the GUI thread
  ASSERT_TRUE(pump_until([&] { return service_->WatcherCount() == 2; }));
  gui_.run_pending();
  EXPECT_EQ(service_->WatcherCount(), 2u);

  service_->Stop();
  EXPECT_FALSE(service_->IsEnabled());
  EXPECT_EQ(service_->WatcherCount(), 0u);
}

TEST_F(SyncServiceTest, StartWithoutAUserStaysEnabledWithoutWatchers) {
  std::filesystem::create_directories(dir_.file("docs"));
  set_folders({dir_.file("docs")});
  session_.destroy_user();
  service_->Start();
  EXPECT_TRUE(service_->IsEnabled());
  gui_.run_pending();
  EXPECT_EQ(service_->WatcherCount(), 0u);
}

TEST_F(SyncServiceTest, RestartOnAWorkerThenStopOnTheGuiThreadLeavesNoWatcher) {
  std::filesystem::create_directories(dir_.file("docs"));
  set_folders({dir_.file("docs")});
  std::thread worker([this] { service_->Restart(); });
  worker.join();
  service_->Stop();
  gui_.run_pending();
  gui_.run_pending();
  EXPECT_EQ(service_->WatcherCount(), 0u);
  EXPECT_FALSE(service_->IsEnabled());

  // And a Stop then a Start queued from a worker tear down before they build.
  std::thread again([this] {
    service_->Stop();
    service_->Start();
  });
  again.join();
  gui_.run_pending();
  EXPECT_EQ(service_->WatcherCount(), 1u);
}

TEST_F(SyncServiceTest, WatchedFolderChangesReachTheQueues) {
  const std::string docs = dir_.file("docs");
  std::filesystem::create_directories(docs);
  const std::string old_name = write("docs/old.txt", "old");
  cache(old_name);
  set_folders({docs});
  service_->Start();
  ASSERT_TRUE(pump_until([&] { return service_->WatcherCount() == 1; }));

  const std::string added = write("docs/sub/added.txt", "added");
  std::filesystem::remove(old_name);
  ASSERT_TRUE(pump_until([&] {
    service_->WaitForPendingWork(kWait);
    return uploads().count(added) == 1 && deletes().count(cloud(old_name)) == 1;
  }));
  service_->Stop();
  EXPECT_EQ(service_->WatcherCount(), 0u);
}

}  // namespace
