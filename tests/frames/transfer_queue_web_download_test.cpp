// A download of the real web view, served by the stand-in, through the real presenter into the
// transfer-queue window: it appears with its progress, is cancelled through its own handle,
// and a clear empties the list for good.
#include <gtest/gtest.h>
#include <wx/stattext.h>

#include <cstdint>
#include <vector>

#include "testing/gui/input.h"
#include "testing/gui/pump.h"
#include "testing/temp_dir.h"
#include "transfer_service_rig.h"
#include "ui/advanced_button.h"
#include "ui/frames/transfer_queue/transfer_queue_frame.h"
#include "ui/image_panel.h"
#include "ui/progress_bar.h"
#include "ui/progress_panel.h"
#include "ui/recycle_panel.h"
#include "web/web_view_fixture.h"

namespace {

using testing_support::pump_until;
using web_testing::kDeadline;

class TransferQueueWebDownloadTest : public web_testing::WebViewTest {
 protected:
  void TearDown() override {
    if (window_ != nullptr) {
      rig_.presenter->SetView(nullptr);
      window_->Destroy();
    }
    WebViewTest::TearDown();
  }

  // A view whose downloads go to the test's folder and, every report, to the presenter.
  wxCefView* OpenView() {
    wxCefView* view = Open(Url("webtest/page?title=Downloads"));
    view->OnDownloadStart([this] { return folder_.path(); });
    view->OnDownloadUpdate([this](wxCefDownloadItem& item) {
      report_ids_.push_back(item.id);
      rig_.presenter->OnWebDownload(item);
    });
    EXPECT_TRUE(WaitFor(wxEVT_CEF_LOAD_END, Url("webtest/page?title=Downloads")));
    return view;
  }
  TransferQueueFrame& OpenWindow() {
    window_ = new TransferQueueFrame(*rig_.presenter);
    rig_.presenter->SetView(window_);
    window_->Show();
    window_->ShowDownloadTab();
    return *window_;
  }
  const TransferQueueFrame::Parts& parts() const { return window_->GetParts(); }
  // The first row of the web download list.
  ProgressPanel* top_row() const {
    wxPanel* row = parts().web_download_list->GetRows().empty()
                       ? nullptr
                       : parts().web_download_list->GetRows().front();
    return row != nullptr && row->IsShown() ? dynamic_cast<ProgressPanel*>(row) : nullptr;
  }
  static void click(AdvancedButton* button) {
    testing_support::click(*button);
    testing_support::pump_pending();
  }

  testing_support::temp_dir folder_;
  frames_testing::transfer_service_rig rig_;
  TransferQueueFrame* window_ = nullptr;
  // The id of every report, in order.
  std::vector<uint32_t> report_ids_;
};

TEST_F(TransferQueueWebDownloadTest, ADownloadAppearsIsCancelledAndCleared) {
  wxCefView* view = OpenView();
  OpenWindow();
  EXPECT_FALSE(parts().web_downloads_link->IsShown());

  view->NavigateTo(wxString::FromUTF8(Url("webtest/slow_download?name=slow.bin")));
  ASSERT_TRUE(pump_until([&] { return parts().web_downloads_link->IsShown(); }, kDeadline));
  click(parts().web_downloads_link);
  ASSERT_TRUE(pump_until(
      [&] {
        ProgressPanel* row = top_row();
        return row != nullptr && row->GetProgressBar()->IsShown() &&
               row->GetNameText()->GetLabelText() == wxString::FromUTF8(folder_.file("slow.bin"));
      },
      kDeadline));
  // 100 MB announced, a little of it received.
  EXPECT_NE(top_row()->GetStatusText()->GetLabelText().Find("/ 100.00 MB"), wxNOT_FOUND);

  click(parts().web_cancel);
  const wxCefDownloadItem& cancelled = rig_.presenter->GetWebDownloadItem(0);
  EXPECT_TRUE(cancelled.is_canceled);
  ASSERT_TRUE(pump_until(
      [&] {
        return top_row() != nullptr &&
               top_row()->GetNameText()->GetLabelText().EndsWith(" (Canceled)");
      },
      kDeadline));
  const uint32_t cancelled_id = cancelled.id;
  const size_t reports = report_ids_.size();

  click(parts().web_clear);
  EXPECT_EQ(rig_.presenter->GetWebDownloadCount(), 0u);
  EXPECT_FALSE(parts().web_download_list->IsShown());
  EXPECT_FALSE(parts().web_downloads_link->IsShown());
  EXPECT_TRUE(parts().download_empty->IsShown());

  // The next download is a record of its own.
  view->NavigateTo(wxString::FromUTF8(Url("webtest/attachment?name=next.txt")));
  ASSERT_TRUE(pump_until(
      [&] {
        return rig_.presenter->GetWebDownloadCount() == 1 &&
               rig_.presenter->GetWebDownloadItem(0).is_complete;
      },
      kDeadline));
  EXPECT_EQ(rig_.presenter->GetWebDownloadItem(0).full_path, folder_.file("next.txt"));
  EXPECT_FALSE(rig_.presenter->GetWebDownloadItem(0).is_canceled);
  // The engine stopped reporting the cancelled one: nothing of it came before the next one's end.
  for (size_t i = reports; i < report_ids_.size(); ++i) EXPECT_NE(report_ids_[i], cancelled_id);
}

}  // namespace
