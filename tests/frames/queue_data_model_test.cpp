// The five list models: counts, the order of their rows, and what each row shows.
#include "ui/frames/transfer_queue/queue_data_model.h"

#include <gtest/gtest.h>
#include <wx/intl.h>
#include <wx/stattext.h>

#include <memory>
#include <string>
#include <vector>

#include "core/asset_manager.h"
#include "fake_transfer_queue_presenter.h"
#include "service/locale_service_impl.h"
#include "testing/gui/capture.h"
#include "testing/gui/host_frame.h"
#include "ui/image_panel.h"
#include "ui/progress_bar.h"
#include "ui/progress_panel.h"

namespace {

using frames_testing::fake_transfer_queue_presenter;

class QueueDataModelTest : public ::testing::Test {
 protected:
  // A row as the model's list would make it.
  ProgressPanel& row_of(QueueDataModel& model) {
    // The row becomes a child of host_, which owns it, as wx parents do their children. The cast
    // checks that the list gets the panel type the models fill.
    auto* row = dynamic_cast<ProgressPanel*>(model.CreatePanel(host_));
    EXPECT_NE(row, nullptr);
    return *row;
  }
  // GetLabelText drops the mnemonic ampersands that GetLabel would leave in.
  static wxString name(const ProgressPanel& row) { return row.GetNameText()->GetLabelText(); }
  static wxString status(const ProgressPanel& row) { return row.GetStatusText()->GetLabelText(); }

  testing_support::host_frame host_;
  fake_transfer_queue_presenter presenter_;
};

TEST_F(QueueDataModelTest, HistoriesShowTheNewestFirstWithTheirFailures) {
  // The history is stored oldest first, each entry with its name, size and error text, which is
  // empty for a success.
  presenter_.uploaded = {{"A", 512, ""}, {"B", 1 << 20, "Network error"}, {"C", 3, ""}};
  UploadHistoryDataModel model(presenter_);
  ProgressPanel& row = row_of(model);
  // The count comes before the rows are filled because the model remembers it and maps row r to
  // entry count - 1 - r. With 3 entries, row 0 shows index 2, "C", and row 2 shows index 0, "A".
  ASSERT_EQ(model.GetCount(), 3u);
  std::vector<wxString> names;
  for (unsigned i = 0; i < 3; ++i) {
    // One panel serves all three rows, so the model has to overwrite what the previous row left:
    // the failure icon of "B" must give way to the check mark of "A".
    model.SetDataForRow(i, &row);
    names.push_back(name(row));
    if (i == 1) {
      EXPECT_TRUE(testing_support::shows_asset(*row.GetIcon(), ASSET_CLOSE));
      EXPECT_EQ(status(row), "1.00 MB");
    }
  }
  EXPECT_EQ(names, (std::vector<wxString>{"C", "B (Network error)", "A"}));
  EXPECT_TRUE(testing_support::shows_asset(*row.GetIcon(), ASSET_CHECK));
  EXPECT_EQ(status(row), "0.50 KB");
  EXPECT_FALSE(row.GetProgressBar()->IsShown());

  // Rows count from the newest as of the last count, even when the history grew since.
  presenter_.uploaded.push_back({"D", 1, ""});
  model.SetDataForRow(0, &row);
  EXPECT_EQ(name(row), "C");

  presenter_.downloaded = {{"x", 1, ""}, {"y", 2, ""}};
  DownloadHistoryDataModel downloads(presenter_);
  ASSERT_EQ(downloads.GetCount(), 2u);
  downloads.SetDataForRow(0, &row);
  EXPECT_EQ(name(row), "y");
}

TEST_F(QueueDataModelTest, QueuesListAtMostTheirFirstThousandEntries) {
  UploadQueueDataModel uploads(presenter_);
  DownloadQueueDataModel downloads(presenter_);
  // The last size, 2^32 + 5, would become 5 if it were cut to 32 bits before the limit of 1000 is
  // applied; the other sizes lie above, at and below the limit, with zero as the empty queue.
  for (const auto& [size, count] : std::vector<std::pair<uint64_t, unsigned>>{
           {1500, 1000}, {1000, 1000}, {999, 999}, {0, 0}, {(1ull << 32) + 5, 1000}}) {
    SCOPED_TRACE(size);
    presenter_.upload_queue_size = size;
    presenter_.download_queue_size = size;
    EXPECT_EQ(uploads.GetCount(), count);
    EXPECT_EQ(downloads.GetCount(), count);
  }
  presenter_.queue_uploads(3);
  presenter_.upload_queue[2].first = "\xff\xfe broken.txt";
  ProgressPanel& row = row_of(uploads);
  // Queues are not turned round as the histories are: row 1 is the entry at index 1.
  uploads.SetDataForRow(1, &row);
  EXPECT_EQ(name(row), "file1");
  EXPECT_EQ(status(row), "1.00 KB");
  EXPECT_FALSE(row.GetProgressBar()->IsShown());
  // Bytes that are no UTF-8 still show, replaced.
  uploads.SetDataForRow(2, &row);
  EXPECT_EQ(name(row), wxString::FromUTF8("\xef\xbf\xbd\xef\xbf\xbd broken.txt"));
  // A row the presenter cannot fill is empty.
  uploads.SetDataForRow(7, &row);
  // The panel still held the name of row 2, so a row without data has to clear it.
  EXPECT_EQ(name(row), "");
  EXPECT_EQ(status(row), "0.00 KB");

  presenter_.download_queue = {{"photo.jpg", 2048}};
  downloads.SetDataForRow(0, &row);
  EXPECT_EQ(name(row), "photo.jpg");
  EXPECT_EQ(status(row), "2.00 KB");
}

TEST_F(QueueDataModelTest, WebDownloadsShowTheirPathAndProgressOrHowTheyEnded) {
  WebDownloadDataModel model(presenter_);
  ProgressPanel& row = row_of(model);
  auto download = [](int64_t received, int64_t total) {
    wxCefDownloadItem item;
    item.full_path = "/home/anna/Downloads/report.pdf";
    item.received_bytes = received;
    item.total_bytes = total;
    return item;
  };
  presenter_.web = {download(1 << 20, 2 << 20)};
  ASSERT_EQ(model.GetCount(), 1u);
  model.SetDataForRow(0, &row);
  EXPECT_EQ(name(row), "/home/anna/Downloads/report.pdf");
  EXPECT_EQ(status(row), "1.00 MB / 2.00 MB");
  EXPECT_TRUE(row.GetProgressBar()->IsShown());
  // The bar counts in thousandths: 1 MB of 2 MB gives 500.
  EXPECT_EQ(row.GetProgressBar()->GetValue(), 500);
  EXPECT_TRUE(testing_support::shows_asset(*row.GetIcon(), ASSET_FILE));

  // A size the engine does not know (yet) is no divisor and no huge number.
  for (int64_t total : {int64_t{0}, int64_t{-1}}) {
    SCOPED_TRACE(total);
    presenter_.web = {download(4096, total)};
    model.SetDataForRow(0, &row);
    EXPECT_EQ(row.GetProgressBar()->GetValue(), 0);
    EXPECT_EQ(status(row), "4.00 KB / 0.00 KB");
  }

  wxCefDownloadItem finished = download(2 << 20, 2 << 20);
  finished.is_complete = true;
  presenter_.web = {finished};
  model.SetDataForRow(0, &row);
  EXPECT_TRUE(testing_support::shows_asset(*row.GetIcon(), ASSET_CHECK));
  EXPECT_EQ(name(row), "/home/anna/Downloads/report.pdf");
  EXPECT_EQ(status(row), "2.00 MB");
  EXPECT_FALSE(row.GetProgressBar()->IsShown());

  LocaleServiceImpl locale;
  locale.SetLocale("sv", false);
  wxCefDownloadItem cancelled = download(1, 2 << 20);
  cancelled.is_canceled = true;
  // Both flags are set to show that cancelling wins: the row gets the close icon and the suffix,
  // not the look of a finished download.
  cancelled.is_complete = true;
  presenter_.web = {cancelled};
  model.SetDataForRow(0, &row);
  EXPECT_TRUE(testing_support::shows_asset(*row.GetIcon(), ASSET_CLOSE));
  EXPECT_EQ(name(row), "/home/anna/Downloads/report.pdf (" + wxGetTranslation("Canceled") + ")");
  // wxGetTranslation gives back an unknown text unchanged, so this makes sure that the name above
  // was checked against a real Swedish word.
  EXPECT_NE(wxGetTranslation("Canceled"), "Canceled");
  locale.SetLocale("en", false);
}

TEST_F(QueueDataModelTest, OtherPanelsAreLeftAlone) {
  presenter_.queue_uploads(1);
  presenter_.uploaded = {{"a", 1, ""}};
  presenter_.web.resize(1);
  UploadQueueDataModel queue(presenter_);
  UploadHistoryDataModel history(presenter_);
  WebDownloadDataModel web(presenter_);
  // After this count, row 0 is a real entry of the history, so the model leaves the panel alone
  // because of its type and not for lack of data.
  history.GetCount();
  auto* plain = new wxPanel(host_);
  for (QueueDataModel* model : std::vector<QueueDataModel*>{&queue, &history, &web}) {
    model->SetDataForRow(0, plain);
    model->SetDataForRow(0, nullptr);
  }
  // The queue model has to look at the panel before it asks the presenter for the row, so the fake
  // counts no read.
  EXPECT_EQ(presenter_.upload_rows_read, 0);
  EXPECT_TRUE(plain->GetChildren().empty());
}

}  // namespace
