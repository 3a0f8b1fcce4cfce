// The transfer-queue window on the real presenter and services: a long queue costs a fixed
// number of row windows, and the reports of the transfer service reach the rows.
#include <gtest/gtest.h>
#include <wx/stattext.h>

#include <chrono>
#include <set>
#include <string>

#include "service/cache_state.h"
#include "testing/gui/input.h"
#include "testing/gui/pump.h"
#include "transfer_service_rig.h"
#include "ui/animated_status_text.h"
#include "ui/frames/transfer_queue/transfer_queue_frame.h"
#include "ui/frames/transfer_queue/transfer_queue_presenter.h"
#include "ui/progress_bar.h"
#include "ui/progress_panel.h"
#include "ui/recycle_panel.h"
#include "ui/scrollbar.h"

namespace {

using testing_support::pump_until;

// The services as the application builds them, the test playing the transfer service.
class TransferQueueWindowTest : public ::testing::Test {
 protected:
  ~TransferQueueWindowTest() override {
    // The window goes first and its put-off deletion is pumped, because the presenter and the
    // services live in rig_ and are destroyed only after this body.
    close();
    testing_support::pump_pending();
  }

  // The frame is attached to the presenter before it is shown, so reports can reach it from then
  // on. Waiting until it is on the screen gives the lists their real size, on which the number of
  // row windows depends. EXPECT is used because ASSERT cannot leave a function that returns a
  // value.
  TransferQueueFrame& open() {
    frame_ = new TransferQueueFrame(presenter_);
    presenter_.SetView(frame_);
    frame_->Show();
    EXPECT_TRUE(pump_until([this] { return frame_->IsShownOnScreen(); }));
    return *frame_;
  }
  // As the application's close handler does.
  void close() {
    // A test may close the window itself; the destructor's second call then ends here.
    if (frame_ == nullptr) return;
    // The view is detached first, so that no report goes to a frame that is being destroyed.
    presenter_.SetView(nullptr);
    frame_->Destroy();
    frame_ = nullptr;
  }
  void report(const IOStatus& status) { rig_.report_upload(status); }
  const TransferQueueFrame::Parts& parts() const { return frame_->GetParts(); }
  static wxString name_of(wxWindow* row) {
    return dynamic_cast<ProgressPanel*>(row)->GetNameText()->GetLabelText();
  }
  static wxString first_shown(ui::RecyclePanel& list) {
    for (wxPanel* row : list.GetRows()) {
      // A row scrolled out above the top edge is passed over, with two pixels of tolerance. If no
      // row qualifies the result is empty, which lets a caller keep polling.
      if (row->IsShown() && row->GetPosition().y >= -2) return name_of(row);
    }
    return "";
  }

  frames_testing::transfer_service_rig rig_;
  // This binds to an object inside rig_, so it must stay declared after it.
  TransferQueuePresenter& presenter_ = *rig_.presenter;
  TransferQueueFrame* frame_ = nullptr;
};

TEST_F(TransferQueueWindowTest, ALongQueueScrollsWithAFixedPoolOfRowWindows) {
  rig_.queue_uploads(1500);
  open();
  rig_.io->NotifyUploadQueue();
  ui::RecyclePanel& list = *parts().upload_queue_list;
  ASSERT_TRUE(pump_until([&] { return first_shown(list) == "img10000"; }));
  const size_t pool = list.GetRows().size();
  const int height = list.GetClientSize().GetHeight();
  // Rows are 40 pixels high: the height is rounded up to whole rows and two spare ones are added.
  // A height of 330 would give 369 / 40 = 9, plus 2, so 11 windows.
  EXPECT_EQ(pool, static_cast<size_t>((height + 39) / 40 + 2));
  EXPECT_LT(pool, 20u);
  // The addresses are kept to prove at the end that scrolling reused these windows and created
  // none.
  std::set<wxPanel*> windows(list.GetRows().begin(), list.GetRows().end());

  // Down the wheel, then to the end of what is listed: the first 1000 of the 1500.
  for (int notch = 0; notch < 20; ++notch) testing_support::mouse_wheel(list, -120);
  testing_support::pump_pending();
  // Twenty notches moved the list by 60 rows, three for each notch.
  EXPECT_EQ(first_shown(list), "img10060");
  // This is the full height of 1000 rows, beyond the last position that still fills the window, so
  // the list has to stop at its end.
  list.GetScrollbar()->SetThumbPosition(1000 * 40);
  list.RefreshData(false);
  wxString last;
  // Each shown row overwrites the one before, which leaves the lowest.
  for (wxPanel* row : list.GetRows()) {
    if (row->IsShown()) last = name_of(row);
  }
  EXPECT_EQ(last, "img10999");
  EXPECT_EQ(std::set<wxPanel*>(list.GetRows().begin(), list.GetRows().end()), windows);
}

TEST_F(TransferQueueWindowTest, TheRunningUploadsRowFollowsItsProgressToTheEnd) {
  rig_.queue_uploads(3);
  open();
  report(IOStatus{FileUploadStarted, 3, L"img10000"});
  const ProgressPanel& row = *parts().current_upload;
  ASSERT_TRUE(pump_until([&] {
    return row.IsShown() && name_of(parts().current_upload) == "img10000" &&
           parts().upload_count->GetLabelText() == "3 queued files";
  }));

  // One and three of four megabytes give 250 and 750. The sizes are 64-bit because 3 MB times 1000
  // no longer fits in a 32-bit int. Each value is awaited before the next report, as a newer one
  // could replace it unseen.
  for (int64_t done : {int64_t{1} << 20, int64_t{3} << 20}) {
    rig_.io->upload_progress.get_subscriber().on_next({done, int64_t{4} << 20});
    const int value = static_cast<int>(done * 1000 / (int64_t{4} << 20));
    ASSERT_TRUE(pump_until([&] { return row.GetProgressBar()->GetValue() == value; })) << value;
  }
  EXPECT_EQ(row.GetStatusText()->GetLabelText(), "3.00 MB / 4.00 MB");

  // The three rows are still in the queue table; the report alone hides the transfer row and its
  // count.
  report(IOStatus{UploadsComplete, 0, L""});
  ASSERT_TRUE(pump_until([&] { return !row.IsShown(); }));
  EXPECT_FALSE(parts().upload_count->IsShown());
}

TEST_F(TransferQueueWindowTest, AReopenedWindowShowsTheCachedStateAtOnce) {
  rig_.queue_uploads(2);
  open();
  report(IOStatus{FileUploadStarted, 2, L"img10000"});
  rig_.cache->state.get_subscriber().on_next(BackupScanning);
  ASSERT_TRUE(pump_until([&] { return parts().scanning->IsShown(); }));
  close();
  // The first window is really deleted before the second is built.
  testing_support::pump_pending();

  // Nothing is reported after this, so what the new window shows must come from state kept outside
  // the frame.
  open();
  EXPECT_TRUE(parts().current_upload->IsShown());
  EXPECT_EQ(name_of(parts().current_upload), "img10000");
  EXPECT_EQ(parts().upload_count->GetLabelText(), "2 queued files");
  EXPECT_TRUE(parts().scanning->IsShown());
}

}  // namespace
