// The transfer-queue window with a fake presenter: the views of its pages, what each of the
// presenter's calls changes, the user's clicks, and the texts in two languages.
#include "ui/frames/transfer_queue/transfer_queue_frame.h"

#include <gtest/gtest.h>
#include <wx/stattext.h>

#include <memory>
#include <string>
#include <vector>

#include "core/theme.h"
#include "fake_transfer_queue_presenter.h"
#include "service/locale_service_impl.h"
#include "testing/gui/input.h"
#include "testing/gui/pump.h"
#include "ui/advanced_button.h"
#include "ui/animated_status_text.h"
#include "ui/image_panel.h"
#include "ui/progress_bar.h"
#include "ui/progress_panel.h"
#include "ui/recycle_panel.h"

namespace {

using frames_testing::fake_transfer_queue_presenter;
using testing_support::pump_until;

// Which of the page's controls are shown, as one text for readable failures.
std::string shown(const std::vector<std::pair<const char*, wxWindow*>>& controls) {
  // Names are joined by single spaces in the order the caller lists them, and nothing shown gives
  // an empty text. IsShown looks at the control's own flag and not at its parents, so the controls
  // of a page behind the other tab can be checked too.
  std::string out;
  for (const auto& [name, window] : controls) {
    if (window->IsShown()) out += std::string(out.empty() ? "" : " ") + name;
  }
  return out;
}

// Tests fill presenter_ first, then call open(), and from then on play the presenter by calling
// the frame's On... methods directly. parts() reads through frame_, so it may be used only after
// open().
class TransferQueueFrameTest : public ::testing::Test {
 protected:
  ~TransferQueueFrameTest() override {
    // wxWidgets puts off the deletion of a top-level window, so pending events are pumped here,
    // while presenter_ still exists.
    if (frame_ != nullptr) frame_->Destroy();
    testing_support::pump_pending();
  }

  // The constructor already reads the presenter's state, so whatever a test wants to see at
  // opening must be set before this call. The window is not shown on the screen; tests that click
  // call Show() themselves. An earlier frame is not destroyed here, only its pointer is
  // overwritten.
  TransferQueueFrame& open() {
    frame_ = new TransferQueueFrame(presenter_);
    return *frame_;
  }
  const TransferQueueFrame::Parts& parts() const { return frame_->GetParts(); }

  // Expected texts must keep the order of this list, which is not a statement about the layout on
  // the screen.
  std::string upload_page() {
    const auto& p = parts();
    return shown({{"show-complete", p.upload_show_complete},
                  {"queue-link", p.upload_queue_link},
                  {"clear", p.upload_clear},
                  {"history", p.upload_history_list},
                  {"queue", p.upload_queue_list},
                  {"empty", p.upload_empty}});
  }
  std::string download_page() {
    const auto& p = parts();
    return shown({{"show-complete", p.download_show_complete},
                  {"queue-link", p.download_queue_link},
                  {"clear", p.download_clear},
                  {"cancel", p.download_cancel},
                  {"web-link", p.web_downloads_link},
                  {"web-cancel", p.web_cancel},
                  {"web-clear", p.web_clear},
                  {"history", p.download_history_list},
                  {"queue", p.download_queue_list},
                  {"web", p.web_download_list},
                  {"empty", p.download_empty}});
  }
  static wxString name_of(const ProgressPanel& row) { return row.GetNameText()->GetLabelText(); }
  static wxString status_of(const ProgressPanel& row) {
    return row.GetStatusText()->GetLabelText();
  }
  // The row windows of `list` that show something, topmost first.
  static std::vector<wxString> names_in(ui::RecyclePanel& list) {
    std::vector<wxString> names;
    // Hidden rows are skipped because the panel may keep spare row windows that still carry an old
    // text. Each shown row must be a ProgressPanel, since the cast is dereferenced unchecked.
    for (wxPanel* row : list.GetRows()) {
      if (row->IsShown()) names.push_back(name_of(*dynamic_cast<ProgressPanel*>(row)));
    }
    return names;
  }
  // Pumping after the click lets events it queued run before the test looks at the result.
  static void click(AdvancedButton* button) {
    testing_support::click(*button);
    testing_support::pump_pending();
  }

  fake_transfer_queue_presenter presenter_;
  TransferQueueFrame* frame_ = nullptr;
};

TEST_F(TransferQueueFrameTest, ARunningTransferShowsAtOnceWhenTheWindowOpens) {
  // The state is set before open() and nothing is pumped afterwards, so the labels checked below
  // must come from the constructor. The counts 4 and 1 cover the plural and the singular text.
  presenter_.current_upload = L"a.txt";
  presenter_.current_upload_queue = 4;
  // A wide text goes in and its UTF-8 form is compared below, so a lossy conversion of the
  // accented letters would show.
  presenter_.current_download = L"r\u00e9sum\u00e9.pdf";
  presenter_.current_download_queue = 1;
  presenter_.queue_uploads(4);
  open();
  // No event has run yet.
  EXPECT_TRUE(parts().current_upload->IsShown());
  EXPECT_EQ(name_of(*parts().current_upload), "a.txt");
  EXPECT_TRUE(parts().current_upload->GetProgressBar()->IsShown());
  EXPECT_TRUE(parts().upload_count->IsShown());
  EXPECT_EQ(parts().upload_count->GetLabelText(), "4 queued files");
  EXPECT_EQ(name_of(*parts().current_download), wxString::FromUTF8("r\xc3\xa9sum\xc3\xa9.pdf"));
  EXPECT_EQ(parts().download_count->GetLabelText(), "1 queued file");
  EXPECT_TRUE(parts().download_cancel->IsShown());
  // The window opens on the uploads, even with a download running as well.
  EXPECT_TRUE(parts().upload_page->IsShown());
  EXPECT_FALSE(parts().download_page->IsShown());
}

TEST_F(TransferQueueFrameTest, NothingRunningShowsNoTransferRow) {
  open();
  EXPECT_FALSE(parts().current_upload->IsShown());
  EXPECT_FALSE(parts().current_download->IsShown());
  EXPECT_FALSE(parts().scanning->IsShown());
  EXPECT_EQ(frame_->GetTitle(), "Transfer Queue");
  EXPECT_EQ(frame_->GetSize(), wxSize(600, 400));
  EXPECT_EQ(frame_->GetMinSize(), wxSize(600, 400));
  EXPECT_EQ(parts().upload_tab->GetText(), "Uploads");
}

TEST_F(TransferQueueFrameTest, PagesOpenInTheirQueueViewsAsTheCountsSay) {
  struct row {
    size_t uploaded, upload_queue, downloaded, download_queue, web;
    std::string upload_page, download_page;
  };
  // In {1, 5, 1, 3, 1} the finished transfers bring show-complete on both pages, the waiting ones
  // bring the queue lists, the three queued downloads also bring cancel, and the web record brings
  // web-link. In the last row two web records reveal their link, but the page still counts as
  // empty.
  const std::vector<row> rows = {
      {0, 0, 0, 0, 0, "empty", "empty"},
      {2, 0, 0, 0, 0, "show-complete empty", "empty"},
      {0, 5, 0, 0, 0, "queue", "empty"},
      {1, 5, 1, 3, 1, "show-complete queue", "show-complete cancel web-link queue"},
      {0, 0, 0, 0, 2, "empty", "web-link empty"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.upload_page + " / " + r.download_page);
    // Starting from a fresh presenter keeps the counts of one row out of the next.
    presenter_ = fake_transfer_queue_presenter();
    presenter_.uploaded.resize(r.uploaded);
    presenter_.queue_uploads(r.upload_queue);
    presenter_.downloaded.resize(r.downloaded);
    presenter_.download_queue_size = r.download_queue;
    presenter_.web.resize(r.web);
    // The old frame is destroyed before open() overwrites the pointer, because the fixture's
    // destructor reaches only the last frame.
    if (frame_ != nullptr) frame_->Destroy();
    open();
    EXPECT_EQ(upload_page(), r.upload_page);
    EXPECT_EQ(download_page(), r.download_page);
  }
}

TEST_F(TransferQueueFrameTest, AnUploadWithAnEmptyQueueShowsThePictureBesideTheEmptyList) {
  open();
  // A count of 0 means that this file is running and none waits behind it, so the transfer row
  // appears while the count label stays hidden.
  frame_->OnFileUpload(L"last.jpg", 0);
  EXPECT_EQ(upload_page(), "queue empty");
  EXPECT_FALSE(parts().upload_count->IsShown());
  EXPECT_TRUE(parts().current_upload->IsShown());

  // The names in the list come from the presenter, so its queue is filled before the frame hears
  // of the new file. The visible controls change inside the call itself.
  presenter_.queue_uploads(3);
  frame_->OnFileUpload(L"next.jpg", 3);
  EXPECT_EQ(upload_page(), "queue");
  EXPECT_TRUE(parts().upload_count->IsShown());
  // Texts and rows follow with the next update.
  ASSERT_TRUE(pump_until([&] { return name_of(*parts().current_upload) == "next.jpg"; }));
  EXPECT_EQ(parts().upload_count->GetLabelText(), "3 queued files");
  EXPECT_EQ(names_in(*parts().upload_queue_list),
            (std::vector<wxString>{"file0", "file1", "file2"}));

  // The presenter still lists three uploads here; the end of the uploads clears the view all the
  // same.
  frame_->OnUploadComplete();
  EXPECT_EQ(upload_page(), "empty");
  EXPECT_FALSE(parts().current_upload->IsShown());
  EXPECT_FALSE(parts().upload_count->IsShown());
}

TEST_F(TransferQueueFrameTest, TheHistoryViewStaysWhileUploadsGoOnAndClearLeavesIt) {
  // The presenter holds its history oldest first, while the list is expected newest first. An
  // error is appended to the name in parentheses, and an empty error adds nothing.
  presenter_.uploaded = {{"old.txt", 10, ""}, {"new.txt", 20, "Network error"}};
  presenter_.queue_uploads(2);
  open().Show();
  click(parts().upload_show_complete);
  EXPECT_EQ(upload_page(), "queue-link clear history");
  ASSERT_TRUE(pump_until([&] { return names_in(*parts().upload_history_list).size() == 2; }));
  EXPECT_EQ(names_in(*parts().upload_history_list),
            (std::vector<wxString>{"new.txt (Network error)", "old.txt"}));

  presenter_.uploaded.push_back({"newest.txt", 30, ""});
  // In the queue view this call would bring up the queue list. Here it must leave the history view
  // in place and only refresh its rows.
  frame_->OnFileUpload(L"next.txt", 2);
  EXPECT_EQ(upload_page(), "queue-link clear history");
  ASSERT_TRUE(pump_until([&] { return names_in(*parts().upload_history_list).size() == 3; }));
  EXPECT_EQ(names_in(*parts().upload_history_list).front(), "newest.txt");

  // Clearing leads back to the queue view. The two waiting uploads are still there, and
  // show-complete is gone along with the history it would open.
  click(parts().upload_clear);
  EXPECT_EQ(presenter_.upload_clears, 1);
  EXPECT_EQ(upload_page(), "queue");
}

TEST_F(TransferQueueFrameTest, ProgressMovesTheRowAndAZeroTotalIsIgnored) {
  open();
  frame_->OnFileUpload(L"big.iso", 1);
  // UpdateNow applies the waiting changes at once, so the next checks need no polling.
  frame_->UpdateNow();
  const ProgressPanel& row = *parts().current_upload;
  // A total of 0 gives no fraction to show. The 500 bytes would turn up in the status text if the
  // report were taken, so the empty text proves that it was dropped.
  frame_->OnFileUploadProgress(500, 0);
  frame_->UpdateNow();
  EXPECT_EQ(row.GetProgressBar()->GetValue(), 0);
  EXPECT_EQ(status_of(row), "");

  // The bar counts in thousandths: 1 * 1000 / 3 is 333 in whole numbers. Both sizes are far below
  // a kilobyte and round to 0.00.
  frame_->OnFileUploadProgress(1, 3);
  ASSERT_TRUE(pump_until([&] { return row.GetProgressBar()->GetValue() == 333; }));
  EXPECT_EQ(status_of(row), "0.00 KB / 0.00 KB");
  // More bytes than announced would give 1500, so the bar stops at its end of 1000. The text is
  // not capped: 1536 / 1024 is 1.50.
  frame_->OnFileUploadProgress(1536, 1024);
  frame_->UpdateNow();
  EXPECT_EQ(row.GetProgressBar()->GetValue(), 1000);
  EXPECT_EQ(status_of(row), "1.50 KB / 1.00 KB");

  // A new file starts its bar at 0, even when progress of the old one is still waiting.
  frame_->OnFileUploadProgress(1, 2);
  frame_->OnFileUpload(L"small.txt", 0);
  frame_->UpdateNow();
  EXPECT_EQ(name_of(row), "small.txt");
  // A value of 500 would mean that the waiting 1 of 2 had been applied to the new file.
  EXPECT_EQ(row.GetProgressBar()->GetValue(), 0);

  frame_->OnFileDownload(L"d.bin", 2);
  // Downloads use the same scale: 3 * 1000 / 4 is 750.
  frame_->OnFileDownloadProgress(3, 4);
  frame_->UpdateNow();
  EXPECT_EQ(parts().current_download->GetProgressBar()->GetValue(), 750);
}

TEST_F(TransferQueueFrameTest, DownloadViewsAndTheirLinks) {
  presenter_.download_queue = {{"a.jpg", 1}, {"b.jpg", 2}, {"c.jpg", 3}};
  // The fake keeps the number of queued downloads apart from the rows, so the two are set to
  // agree. The number is what brings up the list and cancel.
  presenter_.download_queue_size = 3;
  presenter_.downloaded = {{"done.jpg", 5, ""}};
  open().Show();
  frame_->ShowDownloadTab();
  EXPECT_TRUE(parts().download_page->IsShown());
  EXPECT_FALSE(parts().upload_page->IsShown());
  EXPECT_EQ(download_page(), "show-complete cancel queue");

  // Cancel stays in the history view because it acts on the queued downloads, whichever list is
  // open.
  click(parts().download_show_complete);
  EXPECT_EQ(download_page(), "queue-link clear cancel history");

  // Cancel goes at once, before the presenter reports the emptied queue.
  click(parts().download_cancel);
  EXPECT_EQ(presenter_.download_cancels, 1);
  EXPECT_EQ(download_page(), "queue-link clear history");

  // The queue is empty after the cancel, so the picture stands in for the list, while
  // show-complete remains for the one finished download.
  click(parts().download_queue_link);
  EXPECT_EQ(download_page(), "show-complete empty");
  click(parts().download_clear);
  EXPECT_EQ(presenter_.download_clears, 1);
  EXPECT_EQ(download_page(), "empty");

  frame_->ShowUploadTab();
  EXPECT_TRUE(parts().upload_page->IsShown());
  EXPECT_EQ(parts().upload_tab->GetText(), "Uploads");
}

TEST_F(TransferQueueFrameTest, WebDownloadsAreRevealedListedCancelledAndCleared) {
  open().Show();
  frame_->ShowDownloadTab();
  EXPECT_EQ(download_page(), "empty");

  wxCefDownloadItem item;
  item.id = 1;
  item.full_path = "/home/anna/Downloads/manual.pdf";
  // Half of the two megabytes has arrived, which puts the bar at 500 of 1000.
  item.total_bytes = 2 << 20;
  item.received_bytes = 1 << 20;
  presenter_.web.push_back(item);
  // The call carries no item, so the record has to be in the presenter first. It reveals the link
  // but does not switch the view.
  frame_->OnWebDownload();
  EXPECT_EQ(download_page(), "web-link empty");

  click(parts().web_downloads_link);
  EXPECT_EQ(download_page(), "queue-link web-cancel web-clear web");
  ASSERT_EQ(names_in(*parts().web_download_list),
            std::vector<wxString>{"/home/anna/Downloads/manual.pdf"});
  // The pointer is used again after the next update, which relies on the list filling the same row
  // window anew.
  auto* row = dynamic_cast<ProgressPanel*>(parts().web_download_list->GetRows().front());
  EXPECT_EQ(row->GetProgressBar()->GetValue(), 500);

  // In the web view an update only refreshes the list.
  presenter_.web.back().received_bytes = 2 << 20;
  // A finished download has no use for a bar, so its disappearance shows that the refresh reached
  // the row.
  presenter_.web.back().is_complete = true;
  frame_->OnWebDownload();
  EXPECT_EQ(download_page(), "queue-link web-cancel web-clear web");
  ASSERT_TRUE(pump_until([&] { return !row->GetProgressBar()->IsShown(); }));

  click(parts().web_cancel);
  EXPECT_EQ(presenter_.web_cancels, 1);
  click(parts().web_clear);
  EXPECT_EQ(presenter_.web_clears, 1);
  EXPECT_EQ(download_page(), "empty");
}

TEST_F(TransferQueueFrameTest, IdleAndQueueUpdatesFollowTheQueueCounts) {
  presenter_.queue_uploads(5);
  presenter_.download_queue_size = 2;
  open();
  frame_->OnFileDownload(L"x", 2);
  frame_->OnFileUpload(L"y", 5);
  // OnIdle carries no number, so the queue counts are read from the presenter. That is why the
  // test changes the presenter before each further call.
  frame_->OnIdle();
  EXPECT_FALSE(parts().current_download->IsShown());
  EXPECT_FALSE(parts().download_cancel->IsShown());
  // The upload row stays: only a download went idle.
  EXPECT_TRUE(parts().current_upload->IsShown());
  presenter_.queue_uploads(1);
  frame_->OnIdle();
  // The new text waits for an update, whereas hiding the label for an empty queue, checked further
  // down, happens inside OnIdle.
  frame_->UpdateNow();
  EXPECT_EQ(parts().upload_count->GetLabelText(), "1 queued file");
  presenter_.queue_uploads(0);
  frame_->OnIdle();
  EXPECT_FALSE(parts().upload_count->IsShown());

  presenter_.queue_uploads(2);
  frame_->OnUploadQueueUpdate(2);
  EXPECT_EQ(upload_page(), "queue");
  // The presenter still counts two uploads, so it is the number handed over that hides the list.
  frame_->OnUploadQueueUpdate(0);
  // The list goes; the picture waits for the end of the uploads.
  EXPECT_EQ(upload_page(), "");
  frame_->OnUploadComplete();
  EXPECT_EQ(upload_page(), "");
}

TEST_F(TransferQueueFrameTest, TheScanningIndicatorNamesTheFileBeingChecked) {
  open();
  frame_->ShowScanningLoader(true);
  EXPECT_TRUE(parts().scanning->IsShown());
  EXPECT_TRUE(parts().checking->IsShown());
  EXPECT_FALSE(parts().scanning->IsStopped());
  // The label is built with the next update: 2048 / 1024 gives 2.00 KB, and the wide letter must
  // survive as UTF-8.
  frame_->SetCurrentScanningItem(L"\u00c5land.jpg", 2048);
  frame_->UpdateNow();
  EXPECT_EQ(parts().checking->GetLabelText(),
            wxString::FromUTF8("Checking \"\xc3\x85land.jpg\" (2.00 KB)"));
  frame_->ShowScanningLoader(false);
  EXPECT_FALSE(parts().scanning->IsShown());
  EXPECT_FALSE(parts().checking->IsShown());
  // Hiding alone would leave the animation running unseen, so it must be stopped too.
  EXPECT_TRUE(parts().scanning->IsStopped());
}

TEST_F(TransferQueueFrameTest, ALanguageSwitchRelabelsAtOnceAndCountsKeepTheirText) {
  presenter_.queue_uploads(1);
  presenter_.current_upload = L"a.txt";
  presenter_.current_upload_queue = 1;
  open();
  EXPECT_EQ(parts().upload_count->GetLabelText(), "1 queued file");
  // The language is switched while the frame is open, so the frame has to relabel controls it has
  // already built.
  LocaleServiceImpl locale;
  locale.SetLocale("fi", true);
  const wxString finnish_uploads = wxGetTranslation("Uploads");
  // wxGetTranslation returns the source text when no translation is found. Without this check the
  // comparisons below could pass with nothing translated.
  EXPECT_NE(finnish_uploads, "Uploads");
  EXPECT_EQ(parts().upload_tab->GetText(), finnish_uploads);
  EXPECT_EQ(frame_->GetTitle(), wxGetTranslation("Transfer Queue"));
  EXPECT_EQ(parts().web_cancel->GetText(), wxGetTranslation("Cancel"));
  // This text was put together from a number and a plural form, so it keeps the old language until
  // the next count arrives.
  EXPECT_EQ(parts().upload_count->GetLabelText(), "1 queued file");
  frame_->OnFileUpload(L"a.txt", 2);
  frame_->UpdateNow();
  // The number is passed twice: first to pick the plural form, then to fill in %d.
  EXPECT_EQ(parts().upload_count->GetLabelText(),
            wxString::Format(wxGetTranslation("%d queued file", "%d queued files", 2), 2));
  // The language applies to the whole process, so English is restored for the tests that run after
  // this one.
  locale.SetLocale("en", true);
  EXPECT_EQ(parts().upload_tab->GetText(), "Uploads");
}

}  // namespace
