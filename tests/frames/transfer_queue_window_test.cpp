// The transfer-queue window on the real presenter and services: a long queue costs a fixed
// number of row windows, and the reports of the transfer service reach the rows.
#include <gtest/gtest.h>
#include <wx/stattext.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>

#include "cloud/downloader.h"
#include "cloud/uploader.h"
#include "cloud_cache/cache_schema.h"
#include "cloud_cache/entry_mapper.h"
#include "cloud_cache/history_mapper.h"
#include "cloud_cache/queue_mapper.h"
#include "core/session/app_session.h"
#include "core/settings/settings_io.h"
#include "fs_impl.h"
#include "service/backup_service.h"
#include "service/cache_service.h"
#include "service/cloud_io_service.h"
#include "service/sync_service.h"
#include "sql_transaction.h"
#include "sqlitedb.h"
#include "testing/gui/input.h"
#include "testing/gui/pump.h"
#include "testing/mock_cloud_fs_api.h"
#include "testing/no_network_http.h"
#include "thread_pool_impl.h"
#include "ui/animated_status_text.h"
#include "ui/frames/transfer_queue/transfer_queue_frame.h"
#include "ui/frames/transfer_queue/transfer_queue_presenter.h"
#include "ui/progress_bar.h"
#include "ui/progress_panel.h"
#include "ui/recycle_panel.h"
#include "ui/scrollbar.h"

namespace {

using testing_support::pump_until;

constexpr auto kWait = std::chrono::seconds(20);

class null_uploader : public qor::uploader {
 public:
  void upload(qor::session&, qor::http&, const std::string&, qor::fs&, qor::cloud_file&,
              qor::transfer_progress&) override {}
};

class null_downloader : public qor::downloader {
 public:
  void download(qor::session&, qor::http&, const std::string&, qor::fs&, qor::cloud_file&,
                qor::transfer_progress&) override {}
};

class null_settings_io : public SettingsIO {
 public:
  bool Load(qor::fs&, Settings&) override { return false; }
  bool Write(qor::fs&, Settings&) override { return true; }
};

// The services as the application builds them, on an in-memory database; nobody is logged in
// to the transfer service, so the queued rows stay for the window to list. The test plays the
// transfer service's reports on its streams.
class TransferQueueWindowTest : public ::testing::Test {
 protected:
  TransferQueueWindowTest() : entries_(db_, keys_), queue_(db_, keys_), history_(db_), pool_(2) {
    keys_.init_userdb(db_);
    keys_.init_transfer_queuedb(db_);
    io_ = std::make_unique<CloudIOService>(session_, http_, fs_, db_, uploader_, downloader_,
                                           downloader_, api_, history_, entries_, queue_);
    sync_ = std::make_unique<SyncService>(session_, fs_, db_, *io_, queue_);
    cache_ = std::make_unique<CacheService>(session_, settings_io_, fs_, http_, pool_, db_,
                                            entries_, api_);
    backup_ = std::make_unique<BackupService>(session_, fs_, db_, *io_, *sync_, *cache_, http_,
                                              settings_io_, entries_, queue_);
    presenter_ = std::make_unique<TransferQueuePresenter>(fs_, history_, queue_, *io_, *sync_,
                                                          *cache_, *backup_);
  }
  ~TransferQueueWindowTest() override {
    close();
    presenter_.reset();
    backup_.reset();
    cache_.reset();
    sync_.reset();
    io_->Terminate();
    EXPECT_TRUE(io_->WaitTerminated(kWait));
    testing_support::pump_pending();
  }

  TransferQueueFrame& open() {
    frame_ = new TransferQueueFrame(*presenter_);
    presenter_->SetView(frame_);
    frame_->Show();
    EXPECT_TRUE(pump_until([this] { return frame_->IsShownOnScreen(); }));
    return *frame_;
  }
  // As the application's close handler does.
  void close() {
    if (frame_ == nullptr) return;
    presenter_->SetView(nullptr);
    frame_->Destroy();
    frame_ = nullptr;
  }
  void queue(unsigned n) {
    qor::sql_transaction transaction(db_);
    for (unsigned i = 0; i < n; ++i) {
      queue_.add_to_upload_queue(qor::path("/home/anna/photos/img" + std::to_string(10000 + i)), 0);
    }
    transaction.commit();
  }
  void report(const IOStatus& status) { io_->upload_status.get_subscriber().on_next(status); }
  const TransferQueueFrame::Parts& parts() const { return frame_->GetParts(); }
  static wxString name_of(wxWindow* row) {
    return dynamic_cast<ProgressPanel*>(row)->GetNameText()->GetLabelText();
  }
  static wxString first_shown(ui::RecyclePanel& list) {
    for (wxPanel* row : list.GetRows()) {
      if (row->IsShown() && row->GetPosition().y >= -2) return name_of(row);
    }
    return "";
  }

  qor::sqlitedb db_;
  qor::cache keys_;
  qor::entry_mapper entries_;
  qor::queue_mapper queue_;
  qor::io_history_mapper history_;
  qor::fs_impl fs_;
  Session session_;
  testing_support::no_network_http http_;
  ::testing::NiceMock<testing_support::mock_cloud_fs_api> api_;
  null_uploader uploader_;
  null_downloader downloader_;
  null_settings_io settings_io_;
  qor::thread_pool_impl pool_;
  std::unique_ptr<CloudIOService> io_;
  std::unique_ptr<SyncService> sync_;
  std::unique_ptr<CacheService> cache_;
  std::unique_ptr<BackupService> backup_;
  std::unique_ptr<TransferQueuePresenter> presenter_;
  TransferQueueFrame* frame_ = nullptr;
};

TEST_F(TransferQueueWindowTest, ALongQueueScrollsWithAFixedPoolOfRowWindows) {
  queue(1500);
  open();
  io_->NotifyUploadQueue();
  ui::RecyclePanel& list = *parts().upload_queue_list;
  ASSERT_TRUE(pump_until([&] { return first_shown(list) == "img10000"; }));
  const size_t pool = list.GetRows().size();
  const int height = list.GetClientSize().GetHeight();
  EXPECT_EQ(pool, static_cast<size_t>((height + 39) / 40 + 2));
  EXPECT_LT(pool, 20u);
  std::set<wxPanel*> windows(list.GetRows().begin(), list.GetRows().end());

  // Down the wheel, then to the end of what is listed: the first 1000 of the 1500.
  for (int notch = 0; notch < 20; ++notch) testing_support::mouse_wheel(list, -120);
  testing_support::pump_pending();
  EXPECT_EQ(first_shown(list), "img10060");
  list.GetScrollbar()->SetThumbPosition(1000 * 40);
  list.RefreshData(false);
  wxString last;
  for (wxPanel* row : list.GetRows()) {
    if (row->IsShown()) last = name_of(row);
  }
  EXPECT_EQ(last, "img10999");
  EXPECT_EQ(std::set<wxPanel*>(list.GetRows().begin(), list.GetRows().end()), windows);
}

TEST_F(TransferQueueWindowTest, TheRunningUploadsRowFollowsItsProgressToTheEnd) {
  queue(3);
  open();
  report(IOStatus{FileUploadStarted, 3, L"img10000"});
  const ProgressPanel& row = *parts().current_upload;
  ASSERT_TRUE(pump_until([&] {
    return row.IsShown() && name_of(parts().current_upload) == "img10000" &&
           parts().upload_count->GetLabelText() == "3 queued files";
  }));

  for (int64_t done : {int64_t{1} << 20, int64_t{3} << 20}) {
    io_->upload_progress.get_subscriber().on_next({done, int64_t{4} << 20});
    const int value = static_cast<int>(done * 1000 / (int64_t{4} << 20));
    ASSERT_TRUE(pump_until([&] { return row.GetProgressBar()->GetValue() == value; })) << value;
  }
  EXPECT_EQ(row.GetStatusText()->GetLabelText(), "3.00 MB / 4.00 MB");

  report(IOStatus{UploadsComplete, 0, L""});
  ASSERT_TRUE(pump_until([&] { return !row.IsShown(); }));
  EXPECT_FALSE(parts().upload_count->IsShown());
}

TEST_F(TransferQueueWindowTest, AReopenedWindowShowsTheCachedStateAtOnce) {
  queue(2);
  open();
  report(IOStatus{FileUploadStarted, 2, L"img10000"});
  cache_->state.get_subscriber().on_next(BackupScanning);
  ASSERT_TRUE(pump_until([&] { return parts().scanning->IsShown(); }));
  close();
  testing_support::pump_pending();

  open();
  EXPECT_TRUE(parts().current_upload->IsShown());
  EXPECT_EQ(name_of(parts().current_upload), "img10000");
  EXPECT_EQ(parts().upload_count->GetLabelText(), "2 queued files");
  EXPECT_TRUE(parts().scanning->IsShown());
}

}  // namespace
