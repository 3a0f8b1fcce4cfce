/*
 * Pushes events into the streams of real transfer services and checks which calls a presenter then
 * makes on its view, and which state it keeps for a view attached later. Status and cache events
 * reach the view once the posted steps have run. Progress and scan items must first pass a
 * sampler, so the virtual clock has to be advanced before the steps are run. Web downloads are
 * handed to the presenter directly and reach the view at once, without steps or clock.
 */
#include "ui/frames/transfer_queue/transfer_queue_presenter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cloud_cache/cache_fixture.h"
#include "cloud_cache/entry_mapper.h"
#include "cloud_cache/history_mapper.h"
#include "cloud_cache/queue_mapper.h"
#include "core/session/app_session.h"
#include "frames/transfer_service_rig.h"
#include "fs_impl.h"
#include "posted_steps.h"
#include "rx/test_scheduler.h"
#include "service/backup_service.h"
#include "service/cache_service.h"
#include "service/cloud_io_service.h"
#include "service/sync_service.h"
#include "string_utils.h"
#include "testing/home_environment.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using calls = std::vector<std::string>;

// The pointer is there so that the registration runs during static initialisation, before the
// tests start. googletest owns the environment and deletes it.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing_support::home_environment);

// Every call the presenter makes, as text.
class recording_view : public transfer_queue::View {
 public:
  void OnFileUpload(std::wstring name, uint64_t queued) override {
    add("OnFileUpload(" + qor::to_utf8_str(name) + "," + std::to_string(queued) + ")");
  }
  void OnUploadComplete() override { add("OnUploadComplete"); }
  void OnFileUploadProgress(uint64_t done, uint64_t total) override {
    add("OnFileUploadProgress(" + std::to_string(done) + "," + std::to_string(total) + ")");
  }
  void OnFileDownload(std::wstring name, uint64_t queued) override {
    add("OnFileDownload(" + qor::to_utf8_str(name) + "," + std::to_string(queued) + ")");
  }
  void OnFileDownloadProgress(uint64_t done, uint64_t total) override {
    add("OnFileDownloadProgress(" + std::to_string(done) + "," + std::to_string(total) + ")");
  }
  void OnWebDownload() override { add("OnWebDownload"); }
  void OnDownloadComplete() override { add("OnDownloadComplete"); }
  void ShowUploadTab() override { add("ShowUploadTab"); }
  void ShowDownloadTab() override { add("ShowDownloadTab"); }
  void OnIdle() override { add("OnIdle"); }
  void ShowScanningLoader(bool show) override {
    add(std::string("ShowScanningLoader(") + (show ? "1" : "0") + ")");
  }
  void OnUploadQueueUpdate(uint64_t queued) override {
    add("OnUploadQueueUpdate(" + std::to_string(queued) + ")");
  }
  void OnDownloadQueueUpdate(uint64_t queued) override {
    add("OnDownloadQueueUpdate(" + std::to_string(queued) + ")");
  }
  void SetCurrentScanningItem(const std::wstring& name, uint64_t size) override {
    add("SetCurrentScanningItem(" + qor::to_utf8_str(name) + "," + std::to_string(size) + ")");
  }

  // The calls since the last take.
  calls take() { return std::exchange(calls_, {}); }

 private:
  void add(std::string call) { calls_.push_back(std::move(call)); }
  calls calls_;
};

// Counts how often the presenter cancels its download.
class counting_handle : public wxCefDownloadHandle {
 public:
  void Cancel() override { ++cancels; }
  // Public so that a test can tell a second cancel from the first: it must stay at 1.
  int cancels = 0;
};

wxCefDownloadItem report(uint32_t id, int64_t received, int64_t total, std::string path = {},
                         std::shared_ptr<wxCefDownloadHandle> handle = {}) {
  wxCefDownloadItem item;
  item.id = id;
  item.full_path = std::move(path);
  item.received_bytes = received;
  item.total_bytes = total;
  // Complete needs a known size: 10 of 10 is complete, 5 of 10 is not, and neither is 0 of 0,
  // although the two numbers are equal.
  item.is_complete = total > 0 && received == total;
  item.callback = std::move(handle);
  return item;
}

// The value carries the queue size and the text carries a file name or an error message, depending
// on the code. Codes that need neither leave both at their defaults.
IOStatus status(int32_t code, uint64_t value = 0, std::wstring text = {}) {
  return IOStatus{code, value, std::move(text)};
}

// The real services and mappers on an in-memory database with the real schema; the test
// drives the services' streams itself, the sampling runs on a virtual clock and the test
// thread plays the GUI thread.
class TransferQueuePresenterTest : public ::testing::Test {
 protected:
  TransferQueuePresenterTest()
      : rig_(Seams(), true),
        queue_(rig_.queue),
        history_(rig_.history),
        entries_(rig_.entries),
        io_(rig_.io.get()),
        sync_(rig_.sync.get()),
        cache_(rig_.cache.get()),
        backup_(rig_.backup.get()),
        presenter_(rig_.presenter.get()) {
    // The samplers' first tick, at subscription.
    clock_.advance_by(0ms);
  }

  // Called while rig_ is being constructed, so it may only use members declared before rig_. With
  // a batch interval of zero, the tests get statuses by running the steps alone, without moving
  // the clock. The quota message becomes a counter instead of a dialog.
  TransferQueueSeams Seams() {
    TransferQueueSeams seams;
    seams.sampling = clock_.coordination();
    seams.status_batch_interval = std::chrono::milliseconds(0);
    seams.show_quota_message = [this] { ++quota_messages_; };
    return seams;
  }

  // SetView reports the scanning state immediately. That call is dropped here so that the tests
  // compare only what follows.
  void attach() {
    presenter_->SetView(&view_);
    view_.take();
  }
  // What reached the view once the posted steps have run.
  calls seen() {
    // This does not move the clock, so sampled events stay out of the result until a test has
    // advanced it.
    steps_.run();
    return view_.take();
  }
  // Plays the part of the service: the status enters the same stream on which the presenter
  // listens.
  void upload(const IOStatus& s) { io_->upload_status.get_subscriber().on_next(s); }
  void download(const IOStatus& s) { io_->download_status.get_subscriber().on_next(s); }
  std::string current_upload() { return qor::to_utf8_str(presenter_->GetCurrentUploadFile()); }
  std::string current_download() { return qor::to_utf8_str(presenter_->GetCurrentDownloadFile()); }

  frames_testing::posted_steps steps_;
  testing_support::temp_dir dir_;
  // Must stay above rig_, whose construction takes its sampling from this clock through Seams().
  // The references and pointers below rig_ are filled from it and so must stay after it.
  rx::schedulers::test_scheduler clock_;
  int quota_messages_ = 0;
  frames_testing::transfer_service_rig rig_;
  qor::queue_mapper& queue_;
  qor::io_history_mapper& history_;
  qor::entry_mapper& entries_;
  CloudIOService* io_;
  SyncService* sync_;
  CacheService* cache_;
  BackupService* backup_;
  TransferQueuePresenter* presenter_;
  recording_view view_;
};

// The first call is expected without running any steps, because attaching a view is answered
// directly. Detaching with a null view makes no call.
TEST_F(TransferQueuePresenterTest, AViewLearnsTheScanningStateAtOnceAndFollowsTheCacheStates) {
  presenter_->SetView(&view_);
  EXPECT_EQ(view_.take(), calls{"ShowScanningLoader(0)"});
  presenter_->SetView(nullptr);
  EXPECT_EQ(view_.take(), calls{});

  // Without a view the state is still kept: a window attached during a scan shows it.
  cache_->state.get_subscriber().on_next(CacheRefreshing);
  cache_->state.get_subscriber().on_next(BackupScanning);
  steps_.run();
  presenter_->SetView(&view_);
  EXPECT_EQ(view_.take(), calls{"ShowScanningLoader(1)"});

  // Repeated states are not merged: CacheRefreshing and BackupScanning in a row give a call each.
  // The bare 17 follows a row that switched the loader on, so its 0 cannot be left over from
  // before.
  const std::vector<std::pair<int, std::string>> states = {
      {CacheRefreshing, "ShowScanningLoader(1)"}, {BackupScanning, "ShowScanningLoader(1)"},
      {BackupScanDone, "ShowScanningLoader(0)"},  {CacheReady, "ShowScanningLoader(0)"},
      {BackupScanning, "ShowScanningLoader(1)"},  {17, "ShowScanningLoader(0)"}};
  for (const auto& [state, call] : states) {
    SCOPED_TRACE(state);
    cache_->state.get_subscriber().on_next(state);
    EXPECT_EQ(seen(), calls{call});
  }
}

// The rows run in order on one presenter, so the file and queue columns carry over from row to
// row. After a start with 5 and a size change to 4, the ignored statuses in between must still
// find a.txt and 4.
TEST_F(TransferQueuePresenterTest, UploadStatusesUpdateTheCacheAndTheViewAsTheirTableSays) {
  // The pattern puts the level in brackets before the message, which is how the tests below tell
  // debug lines from error lines.
  testing_support::log_capture log("[%l] %v");
  attach();
  struct row {
    IOStatus status;
    calls expected;
    std::string file;
    uint64_t queue;
  };
  // Statuses about downloads arrive on the upload stream too and must change nothing here. Both
  // UploadsComplete and TransfersIdle end the current file, but each makes its own call on the
  // view.
  const std::vector<row> rows = {
      {status(FileUploadStarted, 5, L"a.txt"), {"OnFileUpload(a.txt,5)"}, "a.txt", 5},
      {status(QueueSizeChanged, 4), {"OnUploadQueueUpdate(4)"}, "a.txt", 4},
      {status(UploadPassStarted), {}, "a.txt", 4},
      {status(TransferError, 0, L"Network error \u00e5"), {}, "a.txt", 4},
      {status(FileDownloadStarted, 9, L"x"), {}, "a.txt", 4},
      {status(DownloadsComplete), {}, "a.txt", 4},
      {status(42), {}, "a.txt", 4},
      {status(UploadsComplete), {"OnUploadComplete"}, "", 0},
      {status(FileUploadStarted, 2, L"b.txt"), {"OnFileUpload(b.txt,2)"}, "b.txt", 2},
      {status(TransfersIdle), {"OnIdle"}, "", 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.status.status);
    upload(r.status);
    EXPECT_EQ(seen(), r.expected);
    EXPECT_EQ(current_upload(), r.file);
    // Once the file name is empty, the queue column is a filler and is not compared.
    if (!r.file.empty()) {
      EXPECT_EQ(presenter_->GetCurrentUploadQueue(), r.queue);
    }
  }
  // The failure's text is logged at debug level, as UTF-8.
  const auto errors = log.with("Error: Network error \xc3\xa5");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("[debug]"), std::string::npos);
}

TEST_F(TransferQueuePresenterTest, DownloadStatusesTouchOnlyTheDownloadSide) {
  // Started before the view and the log capture exist, so that it leaves no trace in either. It is
  // there to be found unchanged at the end.
  upload(status(FileUploadStarted, 5, L"a.txt"));
  steps_.run();
  attach();
  testing_support::log_capture log("[%l] %v");
  struct row {
    IOStatus status;
    calls expected;
    std::string file;
  };
  // The mirror image of the upload table: a FileUploadStarted on this stream must not replace
  // b.bin, and QuotaExceeded must not raise the quota message. The second start, c.bin, gives
  // DownloadsComplete something to clear after TransfersIdle has already emptied the name.
  const std::vector<row> rows = {
      {status(FileDownloadStarted, 3, L"b.bin"), {"OnFileDownload(b.bin,3)"}, "b.bin"},
      {status(QueueSizeChanged, 2), {"OnDownloadQueueUpdate(2)"}, "b.bin"},
      {status(TransferError, 0, L"gone"), {}, "b.bin"},
      {status(FileUploadStarted, 1, L"y"), {}, "b.bin"},
      {status(UploadPassStarted), {}, "b.bin"},
      {status(UploadsComplete), {}, "b.bin"},
      {status(QuotaExceeded), {}, "b.bin"},
      {status(TransfersIdle), {"OnIdle"}, ""},
      {status(FileDownloadStarted, 1, L"c.bin"), {"OnFileDownload(c.bin,1)"}, "c.bin"},
      {status(DownloadsComplete), {"OnDownloadComplete"}, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.status.status);
    download(r.status);
    EXPECT_EQ(seen(), r.expected);
    EXPECT_EQ(current_download(), r.file);
  }
  EXPECT_EQ(presenter_->GetCurrentDownloadQueue(), 0u);
  // A download error is neither logged nor shown, and the upload side is untouched.
  EXPECT_TRUE(log.with("gone").empty());
  EXPECT_EQ(current_upload(), "a.txt");
  EXPECT_EQ(presenter_->GetCurrentUploadQueue(), 5u);
  EXPECT_EQ(quota_messages_, 0);
}

// No view is attached in this test. The getters alone must give the latest values, such as 4
// rather than the initial 5, since a new window has nothing else to read them from.
TEST_F(TransferQueuePresenterTest, AWindowBuiltLaterFindsTheRunningUploadUntilItEnds) {
  upload(status(FileUploadStarted, 5, L"a.txt"));
  upload(status(QueueSizeChanged, 4));
  download(status(FileDownloadStarted, 7, L"d.bin"));
  steps_.run();
  EXPECT_EQ(current_upload(), "a.txt");
  EXPECT_EQ(presenter_->GetCurrentUploadQueue(), 4u);
  EXPECT_EQ(current_download(), "d.bin");
  EXPECT_EQ(presenter_->GetCurrentDownloadQueue(), 7u);

  // Ends the upload side only; the download keeps its file.
  upload(status(UploadsComplete));
  steps_.run();
  EXPECT_EQ(current_upload(), "");
  EXPECT_EQ(current_download(), "d.bin");

  // After a logout nothing is running any more; no view is needed for that.
  upload(status(FileUploadStarted, 1, L"b.txt"));
  steps_.run();
  // Takes effect directly, with no steps run in between, and clears both sides at once.
  presenter_->ResetCachedData();
  EXPECT_EQ(current_upload(), "");
  EXPECT_EQ(current_download(), "");
  EXPECT_EQ(view_.take(), calls{});
}

TEST_F(TransferQueuePresenterTest, QuotaStopsWatchingOnTheReportingThreadAndTellsTheUser) {
  upload(status(FileUploadStarted, 5, L"a.txt"));
  steps_.run();
  // Watching has to be on first, or finding it off later would prove nothing.
  sync_->Start();
  ASSERT_TRUE(sync_->IsEnabled());
  testing_support::log_capture log("[%l] %v");

  // No window is open; the upload worker reports from its own thread.
  std::thread worker([this] { upload(status(QuotaExceeded)); });
  // After the join, the worker's effects can be read without a race. Watching is already off and
  // the error is logged, while the message counter is still 0 because the message waits in the
  // posted steps for the GUI thread.
  worker.join();
  EXPECT_FALSE(sync_->IsEnabled());
  EXPECT_EQ(quota_messages_, 0);
  const auto lines = log.with("Quota limit reached! Show message");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[error]"), std::string::npos);

  steps_.run();
  EXPECT_EQ(quota_messages_, 1);
  // Hitting the quota does not end the current upload: its name and queue size stay.
  EXPECT_EQ(current_upload(), "a.txt");
  EXPECT_EQ(presenter_->GetCurrentUploadQueue(), 5u);
  EXPECT_EQ(sync_->WatcherCount(), 0u);
}

// The samplers ticked once at time zero in the fixture's constructor, so the first period ends at
// 100 ms. Of the three upload reports in it, 100, 200 and 300, just the last one gets through.
TEST_F(TransferQueuePresenterTest, ProgressAndScanItemsPassOnlyTheLastOfEachPeriod) {
  attach();
  auto& up = io_->upload_progress;
  up.get_subscriber().on_next({100, 1000});
  up.get_subscriber().on_next({200, 1000});
  up.get_subscriber().on_next({300, 1000});
  io_->download_progress.get_subscriber().on_next({7, 8});
  backup_->scan_progress.get_subscriber().on_next({L"one.jpg", 1});
  backup_->scan_progress.get_subscriber().on_next({L"two.jpg", 2048});
  // One millisecond short of the period, so everything is still held back.
  clock_.advance_by(99ms);
  EXPECT_EQ(seen(), calls{});
  clock_.advance_by(1ms);
  // All three samplers fire at the same instant. The scan item comes first although it was sent
  // last, so this order does not follow the order of arrival.
  EXPECT_EQ(seen(), (calls{"SetCurrentScanningItem(two.jpg,2048)", "OnFileUploadProgress(300,1000)",
                           "OnFileDownloadProgress(7,8)"}));

  // A period with nothing new passes nothing.
  clock_.advance_by(100ms);
  EXPECT_EQ(seen(), calls{});
  up.get_subscriber().on_next({1000, 1000});
  clock_.advance_by(100ms);
  EXPECT_EQ(seen(), calls{"OnFileUploadProgress(1000,1000)"});
  // Without a view only the clock moves.
  presenter_->SetView(nullptr);
  // The period still ends and the report is still sampled, but there is no view to receive it.
  up.get_subscriber().on_next({1, 1000});
  clock_.advance_by(100ms);
  EXPECT_EQ(seen(), calls{});
}

// An error ends its stream for good, so each of the six streams is broken once and a stream needed
// later is broken later. Both sides and the scan are set running first, which makes the return to
// idle visible.
TEST_F(TransferQueuePresenterTest, AFailedStreamIsLoggedAndItsSideShowsIdle) {
  upload(status(FileUploadStarted, 5, L"a.txt"));
  download(status(FileDownloadStarted, 3, L"b.bin"));
  cache_->state.get_subscriber().on_next(BackupScanning);
  steps_.run();
  attach();
  testing_support::log_capture log("[%l] %v");
  // on_error takes an exception_ptr, and the text given here is what the log is searched for at
  // the end.
  const auto broken = [](const char* what) {
    return std::make_exception_ptr(std::runtime_error(what));
  };

  io_->download_status.get_subscriber().on_error(broken("disk gone"));
  EXPECT_EQ(seen(), calls{"OnIdle"});
  EXPECT_EQ(current_download(), "");
  EXPECT_EQ(current_upload(), "a.txt");

  io_->upload_progress.get_subscriber().on_error(broken("worker died"));
  // Errors on the sampled streams are delivered through the virtual clock, so it has to be run
  // even though no time passes. The status and cache streams do not need this.
  clock_.advance_by(0ms);
  EXPECT_EQ(seen(), calls{"OnIdle"});
  // A failure of the progress stream also drops the current file, though the name came from the
  // status stream.
  EXPECT_EQ(current_upload(), "");

  cache_->state.get_subscriber().on_error(broken("refresh died"));
  EXPECT_EQ(seen(), calls{"ShowScanningLoader(0)"});
  // Attaching again reads the kept state, which shows that the error reset it as well as the
  // loader on screen.
  presenter_->SetView(&view_);
  EXPECT_EQ(view_.take(), calls{"ShowScanningLoader(0)"});

  // The status stream still works after the progress stream has died. The start and the error are
  // queued together, and the start must arrive first instead of being overtaken.
  upload(status(FileUploadStarted, 1, L"c.txt"));
  io_->upload_status.get_subscriber().on_error(broken("upload loop"));
  EXPECT_EQ(seen(), (calls{"OnFileUpload(c.txt,1)", "OnIdle"}));
  EXPECT_EQ(current_upload(), "");

  backup_->scan_progress.get_subscriber().on_error(broken("scan died"));
  io_->download_progress.get_subscriber().on_error(broken("download loop"));
  // One advance delivers both pending errors. A scan failure hides the loader, while a download
  // failure shows idle.
  clock_.advance_by(0ms);
  EXPECT_EQ(seen(), (calls{"ShowScanningLoader(0)", "OnIdle"}));

  const auto errors = log.with("[error]");
  EXPECT_EQ(errors.size(), 6u);
  for (const char* text :
       {"disk gone", "worker died", "refresh died", "upload loop", "scan died", "download loop"}) {
    EXPECT_EQ(log.with(text).size(), 1u) << text;
  }
}

// The opposite of the failure test: a normal end of a stream makes no idle call and logs no error.
TEST_F(TransferQueuePresenterTest, CompletedStreamsAreIgnored) {
  attach();
  testing_support::log_capture log("[%l] %v");
  io_->upload_status.get_subscriber().on_completed();
  io_->download_progress.get_subscriber().on_completed();
  // A whole period, so that a sampler reacting to the completion would have had its chance.
  clock_.advance_by(100ms);
  EXPECT_EQ(seen(), calls{});
  EXPECT_TRUE(log.with("[error]").empty());
}

// The 5 is the length of "12345", found on disk when the row is asked for. gone.jpg is never
// created and loose.txt has no folder part; both still give a name, with size 0.
TEST_F(TransferQueuePresenterTest, QueueRowsNameTheFileAndSizeItNow) {
  const std::string kept = dir_.file("photos/kept.jpg");
  std::filesystem::create_directories(dir_.file("photos"));
  testing_support::write_file(kept, "12345");
  const std::string gone = dir_.file("photos/gone.jpg");
  queue_.add_to_upload_queue(kept, 0);
  queue_.add_to_upload_queue(gone, 0);
  queue_.add_to_upload_queue(qor::path(std::string("loose.txt")), 0);
  ASSERT_EQ(presenter_->GetUploadQueueSize(), 3u);

  const std::vector<std::pair<std::string, uint64_t>> expected = {
      {"kept.jpg", 5}, {"gone.jpg", 0}, {"loose.txt", 0}};
  for (uint32_t row = 0; row < expected.size(); ++row) {
    std::string name;
    // Starts at a value no row has, so an expected 0 must have been written by the call.
    uint64_t size = 99;
    presenter_->GetUploadQueueItem(row, name, size);
    EXPECT_EQ(std::make_pair(name, size), expected[row]) << row;
  }
  // Past the end: nothing found, nothing named.
  std::string name;
  uint64_t size = 99;
  presenter_->GetUploadQueueItem(3, name, size);
  EXPECT_EQ(name, "");
  EXPECT_EQ(size, 0u);

  // Nothing is stored locally for this file, so 777 can come only from the cache entry. The name
  // is the last part of the cloud path, with its UTF-8 bytes intact.
  qor::cloud_file file =
      cache_testing::make_file("/alice/MAC_box/home/r\xc3\xa9sum\xc3\xa9.pdf", 777);
  const uint64_t id = entries_.insert_file(file);
  // Selecting has to come before the next call, which queues what is marked.
  entries_.select_file(id, true);
  entries_.add_marked_for_restore_to_queue();
  ASSERT_EQ(presenter_->GetDownloadQueueSize(), 1u);
  presenter_->GetDownloadQueueItem(0, name, size);
  EXPECT_EQ(name, "r\xc3\xa9sum\xc3\xa9.pdf");
  EXPECT_EQ(size, 777u);

  presenter_->CancelUploads();
  EXPECT_EQ(presenter_->GetUploadQueueSize(), 0u);
  presenter_->CancelDownloads();
  EXPECT_EQ(presenter_->GetDownloadQueueSize(), 0u);
}

// Row 1 is b.txt, the second upload recorded. Uploads and downloads are counted and cleared
// separately.
TEST_F(TransferQueuePresenterTest, HistoriesAreReadAndClearedOldestFirst) {
  history_.insert_upload("a.txt", 1, "");
  history_.insert_upload("b.txt", 2, "Network error");
  history_.insert_download("c.txt", 3, "");
  ASSERT_EQ(presenter_->GetUploadedItemsCount(), 2u);
  ASSERT_EQ(presenter_->GetDownloadedItemsCount(), 1u);
  std::string name, error;
  uint64_t size = 0;
  presenter_->GetUploadedItem(1, name, size, error);
  EXPECT_EQ(name, "b.txt");
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(error, "Network error");
  // The error variable still holds "Network error" from the upload, so the empty text expected
  // below shows that the call overwrites it.
  presenter_->GetDownloadedItem(0, name, size, error);
  EXPECT_EQ(name, "c.txt");
  EXPECT_EQ(error, "");

  presenter_->ClearUploadHistory();
  EXPECT_EQ(presenter_->GetUploadedItemsCount(), 0u);
  EXPECT_EQ(presenter_->GetDownloadedItemsCount(), 1u);
  presenter_->ClearDownloadHistory();
  EXPECT_EQ(presenter_->GetDownloadedItemsCount(), 0u);
}

// Three rounds over three ids give nine calls on the view but three records, since a report with a
// known id updates its record.
TEST_F(TransferQueuePresenterTest, WebDownloadsAreOneRecordEachNewestFirst) {
  attach();
  for (int round = 1; round <= 3; ++round) {
    for (uint32_t id = 1; id <= 3; ++id) {
      // Only the first report of each names the file.
      presenter_->OnWebDownload(
          report(id, round * 10, 100, round == 1 ? "/dl/" + std::to_string(id) : ""));
    }
  }
  // Round brackets build nine copies of the call, where braces would list the elements.
  EXPECT_EQ(view_.take(), calls(9, "OnWebDownload"));
  ASSERT_EQ(presenter_->GetWebDownloadCount(), 3u);
  for (uint32_t row = 0; row < 3; ++row) {
    const wxCefDownloadItem& item = presenter_->GetWebDownloadItem(row);
    // Newest first: row 0 is id 3 and row 2 is id 1. The 30 comes from the third round, while the
    // path is still that of the first, so an empty path in a later report does not erase it.
    EXPECT_EQ(item.id, 3 - row);
    EXPECT_EQ(item.full_path, "/dl/" + std::to_string(3 - row));
    EXPECT_EQ(item.received_bytes, 30);
  }
  // A row past the end gives a blank item with id 0 and no handle, not a failure.
  const wxCefDownloadItem& past = presenter_->GetWebDownloadItem(3);
  EXPECT_EQ(past.id, 0u);
  EXPECT_EQ(past.full_path, "");
  EXPECT_FALSE(past.callback);
}

TEST_F(TransferQueuePresenterTest, CancelStopsOnlyRunningDownloadsOnce) {
  auto running = std::make_shared<counting_handle>();
  auto finished = std::make_shared<counting_handle>();
  presenter_->OnWebDownload(report(1, 5, 10, "/dl/running", running));
  presenter_->OnWebDownload(report(2, 10, 10, "/dl/finished", finished));
  // One that never started has no handle, and stays as it is.
  presenter_->OnWebDownload(report(3, 0, 0, "/dl/unstarted"));
  // Attached after the three reports, so that the single call below comes from the cancel alone.
  attach();
  presenter_->CancelWebDownloads();
  EXPECT_EQ(view_.take(), calls{"OnWebDownload"});
  EXPECT_EQ(running->cancels, 1);
  EXPECT_EQ(finished->cancels, 0);
  // The rows are newest first, so row 2 is id 1. It is marked complete as well as cancelled,
  // although it had only 5 of 10 bytes.
  const wxCefDownloadItem& cancelled = presenter_->GetWebDownloadItem(2);
  EXPECT_TRUE(cancelled.is_canceled);
  EXPECT_TRUE(cancelled.is_complete);
  EXPECT_FALSE(presenter_->GetWebDownloadItem(1).is_canceled);
  EXPECT_FALSE(presenter_->GetWebDownloadItem(0).is_canceled);
  // A second cancel passes over the download already marked, and its handle is not called again.
  presenter_->CancelWebDownloads();
  EXPECT_EQ(running->cancels, 1);
}

TEST_F(TransferQueuePresenterTest, ClearForgetsEveryDownloadAndIgnoresTheirLateReports) {
  attach();
  // Clearing an empty list still makes two calls on the view, the same number as clearing three
  // records below.
  presenter_->ClearWebDownloadHistory();
  EXPECT_EQ(view_.take(), calls(2, "OnWebDownload"));
  EXPECT_EQ(presenter_->GetWebDownloadCount(), 0u);

  auto old = std::make_shared<counting_handle>();
  presenter_->OnWebDownload(report(1, 10, 10, "/dl/one"));
  presenter_->OnWebDownload(report(2, 1, 10, "/dl/two", old));
  presenter_->OnWebDownload(report(3, 10, 10, "/dl/three"));
  view_.take();
  presenter_->ClearWebDownloadHistory();
  EXPECT_EQ(view_.take(), calls(2, "OnWebDownload"));
  // The unfinished download is cancelled through its handle before its record goes.
  EXPECT_EQ(old->cancels, 1);
  EXPECT_EQ(presenter_->GetWebDownloadCount(), 0u);

  // The engine's late word on the cancelled download does not bring it back.
  wxCefDownloadItem late = report(2, 1, 10, "", old);
  // The report has the id of the cleared download and an empty path, and it must neither add a
  // record nor reach the view.
  late.is_canceled = true;
  presenter_->OnWebDownload(late);
  EXPECT_EQ(presenter_->GetWebDownloadCount(), 0u);
  EXPECT_EQ(view_.take(), calls{});

  // The next download is a record of its own, with its own handle.
  auto fresh = std::make_shared<counting_handle>();
  presenter_->OnWebDownload(report(4, 1, 10, "/dl/four", fresh));
  // This time the late report is not marked cancelled and a newer record exists. It must not be
  // taken for an update of id 4, nor swap in its own handle.
  presenter_->OnWebDownload(report(2, 2, 10, "", old));
  ASSERT_EQ(presenter_->GetWebDownloadCount(), 1u);
  EXPECT_EQ(presenter_->GetWebDownloadItem(0).id, 4u);
  EXPECT_EQ(presenter_->GetWebDownloadItem(0).full_path, "/dl/four");
  // The counts show which handle the record holds: fresh is called once, and old stays at the 1 it
  // had from the clearing.
  presenter_->CancelWebDownloads();
  EXPECT_EQ(fresh->cancels, 1);
  EXPECT_EQ(old->cancels, 1);
}

}  // namespace
