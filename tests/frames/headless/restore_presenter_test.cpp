/*
 * Runs the restore presenter against the real cache and transfer services and follows a mark from
 * the click to the download. Selecting a file or folder issues a job that writes the mark over the
 * second connection; starting a restore turns the marked files into DownloadQueue rows, clears the
 * marks and lets the download worker fetch them. The view hears of results through steps posted to
 * the GUI thread, which run only when the test pumps them. A test therefore acts, then calls
 * settle() or pump_until(), and only then looks at the tables, the view or the downloader.
 */
#include "ui/frames/restore/restore_presenter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cloud/downloader.h"
#include "cloud/uploader.h"
#include "cloud_cache/cache_schema.h"
#include "cloud_cache/entry_mapper.h"
#include "cloud_cache/history_mapper.h"
#include "cloud_cache/queue_mapper.h"
#include "core/session/app_session.h"
#include "core/settings/settings_io.h"
#include "fs_impl.h"
#include "posted_steps.h"
#include "rx/rx.h"
#include "service/cache_service.h"
#include "service/cloud_io_service.h"
#include "sqlitedb.h"
#include "testing/flag_http.h"
#include "testing/home_environment.h"
#include "testing/mock_cloud_fs_api.h"
#include "testing/subject_collector.h"
#include "testing/temp_dir.h"
#include "thread_pool_impl.h"
#include "ui/main_thread.h"

namespace {

using ::testing::NiceMock;

// Bounds the waits for jobs and workers; pump_until() has the same limit through the default of
// run_until().
constexpr auto kWait = std::chrono::seconds(20);
// "Ålice Ödberg"
constexpr char kDisplayName[] =
    "\xc3\x85lice \xc3\x96"
    "dberg";

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing_support::home_environment);

// Counts the presenter's calls. The numbers are plain because the steps that change them run on
// the test thread.
class fake_view : public restore::View {
 public:
  void OnCacheReady() override { ++cache_ready; }
  void RefreshLists() override { ++refreshes; }
  void OnRestoreQueued() override { ++restores_queued; }
  void StartSmallAnimation() override { waiting = true; }
  void StopSmallAnimation() override { waiting = false; }

  int cache_ready = 0;
  int refreshes = 0;
  int restores_queued = 0;
  bool waiting = false;
};

// Notes which files were asked for and writes none. The transfer workers call download() while the
// test polls paths(), hence the lock.
class recording_downloader : public qor::downloader {
 public:
  void download(qor::session&, qor::http&, const std::string&, qor::fs&, qor::cloud_file& file,
                qor::transfer_progress&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    paths_.push_back(file.cloud_path.str());
  }
  std::vector<std::string> paths() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Sorts a copy, so that a comparison does not depend on the order in which the files were
    // fetched.
    std::vector<std::string> sorted = paths_;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> paths_;
};

class null_uploader : public qor::uploader {
 public:
  void upload(qor::session&, qor::http&, const std::string&, qor::fs&, qor::cloud_file&,
              qor::transfer_progress&) override {}
};

class null_settings_io : public SettingsIO {
 public:
  bool Load(qor::fs&, Settings&) override { return false; }
  bool Write(qor::fs&, Settings&) override { return true; }
};

// Two connections on one database file, as the application has them after a login: the
// first serves the reads and the transfer service, the second the presenter's writes. The
// cache is seeded through the real mappers. The test thread plays the GUI thread.
class RestorePresenterTest : public ::testing::Test {
 protected:
  // Both connections open the same file, so what one commits the other can read. An in-memory
  // database would not do here, as each connection would get its own.
  RestorePresenterTest()
      : db_(dir_.file("1_user.bin")),
        restore_db_(dir_.file("1_user.bin")),
        reader_(db_, keys_),
        writer_(restore_db_, keys_),
        queue_(db_, keys_),
        history_(db_),
        pool_(2) {
    // Creating the tables over one connection is enough, since the schema lives in the shared
    // file.
    keys_.init_userdb(db_);
    keys_.init_transfer_queuedb(db_);
    session_.create_user("alice", kDisplayName, "pw", qor::bytes("0123456789abcdef"));
    {
      Settings::Guard lock = session_.GetSettings().Lock();
      // Keeps the download path inside the temporary directory and away from the user's own
      // folders.
      session_.GetUserSettings().SetDownloadPath(dir_.file("downloads"));
    }
    io_ = std::make_unique<CloudIOService>(session_, http_, fs_, db_, uploader_, downloader_,
                                           downloader_, api_, history_, reader_, queue_);
    // The workers' first pass reports an idle queue; the statuses a test collects come after.
    EXPECT_TRUE(io_->WaitIdle(kWait));
    cache_ = std::make_unique<CacheService>(session_, settings_io_, fs_, http_, pool_, db_, reader_,
                                            api_);
    presenter_ =
        std::make_unique<RestorePresenter>(session_, restore_db_, *io_, *cache_, reader_, writer_);
    presenter_->SetView(&view_);
  }
  ~RestorePresenterTest() override {
    // The presenter holds a pointer to view_, which is declared last and would be the first member
    // destroyed. Resetting the presenter here ends it while the view still exists.
    presenter_.reset();
    cache_.reset();
    io_->Terminate();
    EXPECT_TRUE(io_->WaitTerminated(kWait));
    io_.reset();
  }

  // Returns the id that SelectFile takes. Storing a file also brings the rows of its parent
  // folders, so tests can look up a folder they never inserted.
  uint64_t store(const std::string& cloud_path, uint64_t size = 10) {
    qor::cloud_file file;
    file.cloud_path = cloud_path;
    file.size = size;
    file.modified = 1600000000;
    file.md5 = "md5";
    return reader_.insert_file(file);
  }
  long long folder(const std::string& path) {
    auto found = reader_.get_folder(path);
    // -2 stands for not found, because -1 already means the root to the presenter.
    return found ? static_cast<long long>(found->id) : -2;
  }
  long long file(const std::string& path) {
    auto found = reader_.get_file(path);
    return found ? static_cast<long long>(found->id) : -2;
  }
  std::vector<std::string> marked() {
    std::vector<std::string> out;
    // Reads over the first connection while marks are written over the second, so it shows
    // committed marks only.
    auto stmt = db_.prepare("SELECT path FROM DirEntry WHERE restore=1 ORDER BY path");
    while (stmt && stmt->step() == SQLITE_ROW) out.push_back(stmt->get_text(0));
    return out;
  }
  std::vector<std::string> queued() {
    std::vector<std::string> out;
    // The worker may take rows as soon as it is woken. An empty result therefore proves something
    // only where no restore went through; otherwise ask the downloader.
    auto stmt = db_.prepare(
        "SELECT DirEntry.path FROM DownloadQueue JOIN DirEntry ON "
        "DownloadQueue.cloud_file = DirEntry.id ORDER BY DirEntry.path");
    while (stmt && stmt->step() == SQLITE_ROW) out.push_back(stmt->get_text(0));
    return out;
  }
  // Runs posted steps while it waits. A plain sleep would never see the view change, since its
  // calls need this thread.
  bool pump_until(const std::function<bool()>& done) { return gui_.run_until(done); }
  void pump() { gui_.run(); }
  // Lets every issued job end and its GUI step run.
  void settle() {
    // The jobs have to end first, because they post the steps that pump() then runs. A failed
    // ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(presenter_->WaitForJobs(kWait));
    pump();
  }

  // Declared first and so removed last, after both connections on the file inside it have closed.
  testing_support::temp_dir dir_;
  frames_testing::posted_steps gui_;
  Session session_;
  qor::fs_impl fs_;
  testing_support::flag_http http_;
  qor::sqlitedb db_;
  qor::sqlitedb restore_db_;
  qor::cache keys_;
  qor::entry_mapper reader_;
  qor::entry_mapper writer_;
  qor::queue_mapper queue_;
  qor::io_history_mapper history_;
  qor::thread_pool_impl pool_;
  NiceMock<testing_support::mock_cloud_fs_api> api_;
  null_uploader uploader_;
  recording_downloader downloader_;
  null_settings_io settings_io_;
  std::unique_ptr<CloudIOService> io_;
  std::unique_ptr<CacheService> cache_;
  std::unique_ptr<RestorePresenter> presenter_;
  fake_view view_;
};

TEST_F(RestorePresenterTest, ReadsTheCacheAsTheBrowserShowsIt) {
  // The 2 comes back below as the type of the root entry.
  reader_.update_device("alice/1_Laptop", 2);
  store("alice/1_Laptop/Docs/b.txt", 7);
  store("alice/1_Laptop/Docs/a.txt");
  store("alice/1_Laptop/Docs/Sub/deep.txt");
  store("alice/2_Phone/only-a-file.txt");  // a device folder without folders stays hidden
  ASSERT_EQ(db_.exec("INSERT INTO DirEntry(path, size, restore) VALUES ('loose.txt', 5, 0)"),
            SQLITE_OK);

  std::vector<qor::cloud_fs_entry> root;
  presenter_->GetRootDirEntries(root);
  // Three devices or files were stored at the top, but the phone has no folder and is left out.
  // The laptop comes before the loose file.
  ASSERT_EQ(root.size(), 2u);
  EXPECT_EQ(root[0].path, "alice/1_Laptop");
  EXPECT_EQ(root[0].type, 2);
  EXPECT_EQ(root[1].path, "loose.txt");
  // An id of -1 asks for the root.
  EXPECT_EQ(presenter_->GetFileCount(-1), 1u);
  EXPECT_EQ(presenter_->GetFolderCount(-1), 1u);
  EXPECT_EQ(presenter_->GetRootEntryCount(), 2u);

  const long long docs = folder("alice/1_Laptop/Docs");
  std::vector<qor::cloud_fs_entry> entries;
  presenter_->GetDirEntries(docs, entries);
  // Only direct children are listed, so deep.txt is missing. The folder comes first, then the
  // files by name, although b.txt was stored before a.txt.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].path, "alice/1_Laptop/Docs/Sub");
  EXPECT_EQ(entries[1].path, "alice/1_Laptop/Docs/a.txt");
  EXPECT_EQ(entries[2].size, 7u);
  EXPECT_EQ(presenter_->GetFileCount(docs), 2u);
  EXPECT_EQ(presenter_->GetFolderCount(docs), 1u);
  EXPECT_EQ(presenter_->GetEntryCount(docs), 3u);
  EXPECT_EQ(presenter_->GetFolder(docs), "alice/1_Laptop/Docs");
  // An unknown id gives an empty path and no error.
  EXPECT_EQ(presenter_->GetFolder(987654), "");
  EXPECT_EQ(presenter_->GetUsername(), kDisplayName);
}

TEST_F(RestorePresenterTest, MarksAreWrittenInIssueOrderOnTheSecondConnection) {
  const uint64_t a = store("alice/1_Laptop/Docs/a.txt");
  store("alice/1_Laptop/Docs/Sub/deep.txt");
  store("alice/1_Laptop/Docs/Sub/More/deeper.txt");
  store("alice/1_Laptop/Beside/kept.txt");

  // Many quick clicks: the last word for each file wins.
  for (int i = 0; i < 20; ++i) {
    presenter_->SelectFile(static_cast<long long>(a), i % 2 == 0);
  }
  presenter_->SelectFile(static_cast<long long>(a), true);
  presenter_->SelectFile(static_cast<long long>(a), false);
  // The order decides the result: the device is marked with all its files, then Docs is cleared
  // with its subfolders, which leaves Beside/kept.txt. Run the other way round, all four files
  // would stay marked.
  presenter_->SelectFolder("alice/1_Laptop", true);
  presenter_->SelectFolder("alice/1_Laptop/Docs", false);
  settle();

  EXPECT_EQ(marked(), (std::vector<std::string>{"alice/1_Laptop/Beside/kept.txt"}));
  // Each stored mark was reported, after it had committed.
  EXPECT_EQ(view_.refreshes, 24);
  std::vector<qor::cloud_fs_entry> root;
  presenter_->GetRootDirEntries(root);
  ASSERT_EQ(root.size(), 1u);
  // One marked file somewhere below is enough for the device to show as marked.
  EXPECT_TRUE(root[0].marked);
}

TEST_F(RestorePresenterTest, FolderMarksTakeTheFolderNameLiterally) {
  // As a LIKE pattern the first name would match the second too, since % can stand for X.
  reader_.update_device("alice/50%_x", 1);
  reader_.update_device("alice/50X_x", 1);
  store("alice/50%_x/docs/a.txt");
  store("alice/50X_x/docs/b.txt");

  presenter_->SelectFolder("alice/50%_x", true);
  settle();

  EXPECT_EQ(marked(), (std::vector<std::string>{"alice/50%_x/docs/a.txt"}));
  std::vector<qor::cloud_fs_entry> root;
  presenter_->GetRootDirEntries(root);
  ASSERT_EQ(root.size(), 2u);
  // The % sorts before the X, which fixes the positions in the list.
  EXPECT_TRUE(root[0].path == "alice/50%_x" && root[0].marked);
  EXPECT_TRUE(root[1].path == "alice/50X_x" && !root[1].marked);
}

TEST_F(RestorePresenterTest, RestoreWithNothingMarkedStartsNothing) {
  store("alice/1_Laptop/Docs/a.txt");
  testing_support::subject_collector<IOStatus> statuses(io_->download_status);

  EXPECT_FALSE(presenter_->StartRestore());
  settle();

  EXPECT_TRUE(queued().empty());
  EXPECT_EQ(view_.cache_ready, 0);
  // Looking for no status at all works because the constructor let the workers report their idle
  // queue before this collector existed.
  EXPECT_TRUE(statuses.values().empty());
}

TEST_F(RestorePresenterTest, RestoreQueuesExactlyTheMarkedFilesAndClearsTheMarks) {
  store("alice/1_Laptop/Docs/a.txt");
  store("alice/1_Laptop/Docs/b.txt");
  store("alice/1_Laptop/Docs/Sub/c.txt");
  store("alice/1_Laptop/Other/d.txt");
  testing_support::subject_collector<IOStatus> statuses(io_->download_status);
  presenter_->SelectFolder("alice/1_Laptop/Docs", true);
  // Clicked at once, before the mark's job has run: the mark still counts.
  ASSERT_TRUE(presenter_->StartRestore());
  settle();
  ASSERT_TRUE(pump_until([&] { return view_.cache_ready == 1; }));

  // The value is the number of files queued: a.txt, b.txt and Sub/c.txt. Other/d.txt lies outside
  // the marked folder.
  EXPECT_TRUE(
      statuses.wait_for_match([](const IOStatus& s) { return s.status == 8 && s.value == 3; }));
  EXPECT_TRUE(marked().empty());
  // The download worker was woken and fetched exactly those three.
  ASSERT_TRUE(pump_until([&] { return downloader_.paths().size() == 3; }));
  // The comparison of paths goes by bytes, so the capital S of Sub sorts before a.txt.
  EXPECT_EQ(downloader_.paths(),
            (std::vector<std::string>{"alice/1_Laptop/Docs/Sub/c.txt", "alice/1_Laptop/Docs/a.txt",
                                      "alice/1_Laptop/Docs/b.txt"}));
  // Checked again after more pumping, to catch a second report of the same restore.
  EXPECT_EQ(view_.cache_ready, 1);
}

TEST_F(RestorePresenterTest, RestoreWhoseQueueingFailsRollsBackAndTellsNobody) {
  store("alice/1_Laptop/Docs/a.txt");
  store("alice/1_Laptop/Docs/b.txt");
  presenter_->SelectFolder("alice/1_Laptop/Docs", true);
  settle();
  // Clearing the marks fails after the queue rows went in.
  ASSERT_EQ(db_.exec("CREATE TRIGGER keep_marks BEFORE UPDATE OF restore ON DirEntry "
                     "WHEN NEW.restore = 0 BEGIN SELECT RAISE(ABORT, 'refused'); END;"),
            SQLITE_OK);
  testing_support::subject_collector<IOStatus> statuses(io_->download_status);

  // True means that the job was accepted. Its later failure shows only in the reports that do not
  // come.
  ASSERT_TRUE(presenter_->StartRestore());
  settle();

  EXPECT_TRUE(queued().empty());
  // Both marks are still there, so the restore can be started again.
  EXPECT_EQ(marked().size(), 2u);
  EXPECT_EQ(view_.cache_ready, 0);
  EXPECT_TRUE(statuses.values().empty());
}

// Marks still being written when Restore is clicked: the click returns at once, the window
// shows its ring, a second click is ignored, and the restore takes the marks once they are in.
TEST_F(RestorePresenterTest, RestoreWaitsForPendingMarksWithoutHoldingTheGuiThread) {
  const struct {
    const char* what;
    bool unmark_again;
    std::vector<std::string> queued;
  } cases[] = {
      {"marked", false, {"alice/1_Laptop/Docs/a.txt", "alice/1_Laptop/Docs/b.txt"}},
      {"marked, then unmarked", true, {}},
  };
  store("alice/1_Laptop/Docs/a.txt");
  store("alice/1_Laptop/Docs/b.txt");
  // The cases share one fixture, and the downloader keeps its paths from case to case. A further
  // case that downloads would have to expect the earlier files as well.
  for (const auto& c : cases) {
    // The jobs' one thread is held, so no mark is stored until the test lets it go.
    std::promise<void> release;
    // A shared future can be copied into the lambda and along with it, which a plain future does
    // not allow.
    std::shared_future<void> released = release.get_future().share();
    // Blocks the event loop thread until the promise is set, so jobs issued below queue up behind
    // it.
    rx::observable<>::create<int>([released](rx::subscriber<int> s) {
      released.wait();
      s.on_completed();
    })
        .subscribe_on(rx::observe_on_event_loop())
        .subscribe([](int) {});
    presenter_->SelectFolder("alice/1_Laptop/Docs", true);
    if (c.unmark_again) presenter_->SelectFolder("alice/1_Laptop/Docs", false);

    EXPECT_TRUE(presenter_->StartRestore()) << c.what;
    // The ring shows as soon as the click returns, before any step has been pumped.
    EXPECT_TRUE(view_.waiting) << c.what;
    EXPECT_FALSE(presenter_->StartRestore()) << c.what;
    bool answered = false;
    // A step posted now must run while the jobs are still held; it could not if the click had
    // blocked this thread.
    dispatch_async_main([&answered] { answered = true; });
    EXPECT_TRUE(pump_until([&] { return answered; })) << c.what;
    // The marks are still waiting in the queue of jobs, so none is in the table yet.
    EXPECT_TRUE(marked().empty()) << c.what;

    // From here the marks are written in the order they were issued, and the restore follows them.
    // The ring must stop whether or not anything is left to restore.
    release.set_value();
    ASSERT_TRUE(pump_until([&] { return !view_.waiting; })) << c.what;
    settle();
    EXPECT_EQ(view_.restores_queued, c.queued.empty() ? 0 : 1) << c.what;
    // The worker takes the queue as it fills; what it fetched is what was queued.
    if (!c.queued.empty()) {
      EXPECT_TRUE(pump_until([&] { return downloader_.paths() == c.queued; })) << c.what;
    }
    EXPECT_TRUE(marked().empty()) << c.what;
    // The view is shared by the cases, so the count starts again from 0.
    view_.restores_queued = 0;
  }
}

TEST_F(RestorePresenterTest, WorkGoesOnWithoutAViewAndLateStepsDoNothing) {
  store("alice/1_Laptop/Docs/a.txt");
  presenter_->SelectFolder("alice/1_Laptop/Docs", true);
  ASSERT_TRUE(presenter_->StartRestore());
  // No step has been pumped since the clicks, so their reports are still queued when the view
  // goes. view_ itself lives on, and its counters show that it was not called.
  presenter_->SetView(nullptr);  // the window closed while the job runs
  settle();

  EXPECT_TRUE(marked().empty());
  ASSERT_TRUE(pump_until([&] { return downloader_.paths().size() == 1; }));
  EXPECT_EQ(view_.cache_ready, 0);
  EXPECT_EQ(view_.refreshes, 0);
}

TEST_F(RestorePresenterTest, EveryCacheStateReachesTheAttachedView) {
  // States are pushed in by hand; each brings one call to the view, whatever its value.
  cache_->state.get_subscriber().on_next(2);
  cache_->state.get_subscriber().on_next(3);
  ASSERT_TRUE(pump_until([&] { return view_.cache_ready == 2; }));

  // A refresh reports its start and its end.
  EXPECT_FALSE(presenter_->IsCacheReady());
  presenter_->RefreshCache();
  // Two states from above and two from the refresh make four.
  ASSERT_TRUE(pump_until([&] { return view_.cache_ready == 4; }));
  EXPECT_TRUE(presenter_->IsCacheReady());

  presenter_->SetView(nullptr);
  cache_->state.get_subscriber().on_next(1);
  // Runs a step that may have been posted, so that the unchanged count means something.
  pump();
  EXPECT_EQ(view_.cache_ready, 4);
}

}  // namespace
