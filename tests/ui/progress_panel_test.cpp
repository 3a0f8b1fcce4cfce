// The transfer row: its three looks, the icons and the failure form of the name, the bar kept
// within 0..1000, the separator, and long names shortened in the middle.
#include "ui/progress_panel.h"

#include <gtest/gtest.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "core/asset_manager.h"
#include "core/theme.h"
#include "testing/gui/capture.h"
#include "testing/gui/find.h"
#include "testing/gui/host_frame.h"
#include "testing/gui/pump.h"
#include "ui/image_panel.h"
#include "ui/progress_bar.h"

namespace {

// Drives one transfer row through SetNewFile, SetProgress and SetCompletedFile, then reads its
// icon, texts and bar back through the row's getters. The host frame is declared before the row
// because members are built in that order and the row needs it as its parent; the row is a raw
// pointer since a wxWidgets parent destroys its children. State carries over between calls within
// a test, so the order of calls is part of what is checked. Only the last test shows the frame, as
// it alone measures laid-out widths.
class ProgressPanelTest : public ::testing::Test {
 protected:
  ProgressPanelTest() : row(new ProgressPanel(host, false)) {}

  // GetLabelText drops mnemonic markers, so a literal ampersand comes back only if the row escaped
  // it when setting the label.
  wxString name() const { return row->GetNameText()->GetLabelText(); }
  wxString status() const { return row->GetStatusText()->GetLabelText(); }
  // IsShown reports the bar's own flag, not its parents', so it works while the frame is still
  // hidden.
  bool bar_shown() const { return row->GetProgressBar()->IsShown(); }

  testing_support::host_frame host;
  ProgressPanel* row;
};

TEST_F(ProgressPanelTest, FreshRowIsAQueuedFileWithoutBar) {
  EXPECT_TRUE(testing_support::shows_asset(*row->GetIcon(), ASSET_FILE));
  EXPECT_EQ(row->GetIcon()->GetMinSize(), wxSize(16, 16));
  EXPECT_FALSE(bar_shown());
  const ui::ProgressBar& bar = *row->GetProgressBar();
  EXPECT_EQ(bar.GetMin(), 0);
  EXPECT_EQ(bar.GetMax(), 1000);
  EXPECT_EQ(bar.GetRadious(), 5);
  EXPECT_EQ(bar.GetTrackColour(), Theme::GetColour(UI_PROGRESS_TRACK));
  EXPECT_EQ(row->GetNameText()->GetForegroundColour(), Theme::GetColour(UI_TEXT));
  // This style shortens the drawn label in the middle, which keeps the end of the name, with its
  // extension, visible.
  EXPECT_TRUE(row->GetNameText()->HasFlag(wxST_ELLIPSIZE_MIDDLE));

  row->SetNewFile("photo.jpg", "1.20 MB", false);
  EXPECT_EQ(name(), "photo.jpg");
  EXPECT_EQ(status(), "1.20 MB");
  EXPECT_FALSE(bar_shown());
}

TEST_F(ProgressPanelTest, TransferShowsTheBarKeptWithinItsRange) {
  row->SetNewFile("photo.jpg", "0 B / 1.20 MB", true);
  EXPECT_TRUE(bar_shown());
  EXPECT_EQ(row->GetProgressBar()->GetValue(), 0);
  row->SetProgress(500, "600 KB / 1.20 MB");
  EXPECT_EQ(row->GetProgressBar()->GetValue(), 500);
  EXPECT_EQ(status(), "600 KB / 1.20 MB");
  // 1500 lies past the maximum and must be cut to 1000.
  row->SetProgress(1500, "done");
  EXPECT_EQ(row->GetProgressBar()->GetValue(), 1000);

  // SetNewFile without progress leaves the bar as it was.
  row->SetNewFile("next.jpg", "2 MB", false);
  EXPECT_TRUE(bar_shown());
  EXPECT_EQ(row->GetProgressBar()->GetValue(), 1000);
}

TEST_F(ProgressPanelTest, CompletedWithAndWithoutAnError) {
  // Starts with the bar showing, so that finding it hidden below proves completion hid it.
  row->SetNewFile("photo.jpg", "", true);
  row->SetCompletedFile("photo.jpg", "1.20 MB", "");
  EXPECT_TRUE(testing_support::shows_asset(*row->GetIcon(), ASSET_CHECK));
  EXPECT_EQ(name(), "photo.jpg");
  EXPECT_EQ(status(), "1.20 MB");
  EXPECT_FALSE(bar_shown());

  // An error text selects the close icon and is appended to the name in parentheses; the status
  // still shows the size.
  row->SetCompletedFile("video.mp4", "2 GB", "Quota exceeded");
  EXPECT_TRUE(testing_support::shows_asset(*row->GetIcon(), ASSET_CLOSE));
  EXPECT_EQ(name(), "video.mp4 (Quota exceeded)");
  EXPECT_EQ(status(), "2 GB");

  // Another file's progress brings the file icon back.
  row->SetProgress("next.txt", "1 KB / 2 KB", 500);
  EXPECT_TRUE(testing_support::shows_asset(*row->GetIcon(), ASSET_FILE));
  EXPECT_EQ(name(), "next.txt");
  // Completion had hidden the bar, so this form of SetProgress must show it again as well as set
  // its value.
  EXPECT_TRUE(bar_shown());
  EXPECT_EQ(row->GetProgressBar()->GetValue(), 500);
}

TEST_F(ProgressPanelTest, NamesAreShownLiterally) {
  // Decoded explicitly as UTF-8, so the result does not depend on the locale. The ampersand would
  // be lost if taken as a mnemonic, and the percent sign would suffer if the name were used as a
  // format string.
  const wxString odd = wxString::FromUTF8("Tom & Jerry 100% \xc3\xa4\xe2\x82\xac.mp4");
  row->SetCompletedFile(odd, "1 KB", "50% & more");
  EXPECT_EQ(name(), odd + " (50% & more)");
}

TEST_F(ProgressPanelTest, OnlyARowWithSeparatorHasTheLineAndItsGap) {
  auto* separated = new ProgressPanel(host, true);
  separated->SetNewFile("a", "b", false);
  // Both rows get the same texts, so any difference in height comes from the separator.
  row->SetNewFile("a", "b", false);
  auto* line = testing_support::find_child<wxPanel>(*separated, [](wxPanel& p) {
    return p.GetBackgroundColour() == Theme::GetColour(UI_SEPARATOR);
  });
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->GetMinSize(), wxSize(1, 1));
  // The 4 extra pixels are the line's 1 plus a gap of 3.
  EXPECT_EQ(separated->GetSizer()->GetMinSize().GetHeight(),
            row->GetSizer()->GetMinSize().GetHeight() + 4);
  EXPECT_EQ(
      testing_support::find_children<wxPanel>(
          *row,
          [](wxPanel& p) { return p.GetBackgroundColour() == Theme::GetColour(UI_SEPARATOR); })
          .size(),
      0u);
}

TEST_F(ProgressPanelTest, ALongNameGivesWayAndTheStatusKeepsItsWidth) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  // Proportion 0 keeps the row's own height, while wxEXPAND ties its width to the host, which is
  // what forces the long name to give way.
  sizer->Add(row, 0, wxEXPAND);
  host->SetSizer(sizer);
  wxString long_name;
  // 20 times 22 characters makes 440, too wide for the 400 pixels allowed below.
  for (int i = 0; i < 20; ++i) long_name += "very_long_folder_name/";
  row->SetProgress(long_name + "photo.jpg", "512 KB / 1.20 MB", 400);
  ASSERT_TRUE(host.show());
  host->Layout();
  testing_support::pump_pending();
  wxStaticText* status_text = row->GetStatusText();
  wxStaticText* name_text = row->GetNameText();
  int status_width = 0;
  // Measured with the status control's own font, so the check holds whatever font the platform
  // uses.
  status_text->GetTextExtent(status(), &status_width, nullptr);
  EXPECT_GE(status_text->GetSize().GetWidth(), status_width);
  EXPECT_LE(status_text->GetRect().GetRight(), row->GetClientSize().GetWidth());
  EXPECT_LT(name_text->GetSize().GetWidth(), 400);
  EXPECT_LT(name_text->GetRect().GetRight(), status_text->GetPosition().x);
  EXPECT_EQ(name(), long_name + "photo.jpg");  // shortened on screen only
}

}  // namespace
