// The update dialog under the display with a fake presenter: its progress display, its ways
// out and what each of them tells the presenter.
#include "ui/frames/update/update_frame.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/stattext.h>

#include <string>
#include <vector>

#include "testing/gui/find.h"
#include "testing/gui/input.h"
#include "testing/gui/modal_driver.h"
#include "testing/gui/pump.h"
#include "ui/advanced_button.h"
#include "ui/dialog_frame.h"
#include "ui/progress_bar.h"

namespace {

using testing_support::find_child;
using testing_support::pump_until;

// Counts the dialog's calls and keeps the last view it was given, so a null `view` after a run
// means the dialog has detached itself. Set `forced` before building the dialog whose buttons are
// checked.
class fake_presenter : public update::Presenter {
 public:
  void SetView(update::View* v) override { view = v; }
  bool IsForcedUpdate() override { return forced; }
  void StartUpdate() override { ++starts; }
  void CancelUpdate() override { ++cancels; }

  update::View* view = nullptr;
  bool forced = false;
  int starts = 0;
  int cancels = 0;
};

class UpdateFrameTest : public ::testing::Test {
 protected:
  UpdateFrameTest() : parent_(new wxFrame(nullptr, wxID_ANY, "web app")) {}
  ~UpdateFrameTest() override {
    // Checked here so that each test on this fixture also fails on a dialog it did not expect or
    // on a driver timeout.
    EXPECT_EQ(driver_.unexpected(), 0);
    EXPECT_EQ(driver_.timed_out(), 0);
    // wxWidgets defers the deletion of a top-level window; the pump that follows lets it happen
    // before the next test.
    parent_->Destroy();
    testing_support::pump_pending();
  }

  static AdvancedButton& button(wxWindow& dialog, const char* label) {
    return *find_child<AdvancedButton>(
        dialog, [label](AdvancedButton& b) { return b.GetText() == wxGetTranslation(label); });
  }
  static ui::ProgressBar& bar(wxWindow& dialog) { return *find_child<ui::ProgressBar>(dialog); }
  // The message first, then the progress label.
  static wxStaticText& label(wxWindow& dialog) {
    return *testing_support::find_children<wxStaticText>(dialog)[1];
  }
  // Shows the dialog modally, runs `operate` inside its loop; what ShowModal returned.
  int run(UpdateFrame& dialog, std::function<void(wxDialog&)> operate) {
    // Queued first because ShowModal blocks until the dialog ends; `operate` must therefore do
    // something that ends it.
    driver_.interact(std::move(operate));
    return dialog.ShowModal();
  }

  fake_presenter presenter_;
  wxFrame* parent_;
  testing_support::modal_driver driver_{-1};
};

TEST_F(UpdateFrameTest, OffersTheUpdateAndAttachesItself) {
  UpdateFrame dialog(presenter_, parent_);
  EXPECT_EQ(presenter_.view, &dialog);
  EXPECT_EQ(dialog.GetSize(), wxSize(600, 150));
  // The frame passed in does not become the window's parent; the dialog keeps it to show it again
  // on some of its ways out.
  EXPECT_EQ(dialog.GetParent(), nullptr);
  EXPECT_TRUE(button(dialog, "Update").IsShown());
  EXPECT_TRUE(button(dialog, "Cancel").IsShown());
  EXPECT_FALSE(bar(dialog).IsShown());
  EXPECT_FALSE(label(dialog).IsShown());

  presenter_.forced = true;
  UpdateFrame forced(presenter_, nullptr);
  EXPECT_FALSE(button(forced, "Cancel").IsShown());
}

TEST_F(UpdateFrameTest, UpdateClickStartsTheDownloadAndShowsItsProgress) {
  UpdateFrame dialog(presenter_, parent_);
  dialog.Show();
  testing_support::click(button(dialog, "Update"));
  ASSERT_TRUE(pump_until([&] { return presenter_.starts == 1; }));
  EXPECT_TRUE(bar(dialog).IsShown());
  EXPECT_TRUE(label(dialog).IsShown());
  EXPECT_FALSE(button(dialog, "Update").IsShown());
  EXPECT_FALSE(button(dialog, "Cancel").IsShown());
}

TEST_F(UpdateFrameTest, ProgressShowsPercentAndSizesOrPulsesWithoutATotal) {
  UpdateFrame dialog(presenter_, parent_);
  // Sizes step by 1024. 1048576 of 3145728 is 33.3 percent, shown as 33. One byte less stays in
  // KB, where 1023.999 rounds to 1024.00, and 5000 / 1024 gives 4.88 KB.
  const struct {
    uint64_t done;
    uint64_t total;
    int value;
    bool pulsing;
    const char* text;
  } cases[] = {
      {1048576, 3145728, 33, false, "1.00 MB / 3.00 MB"},
      {1048575, 3145728, 33, false, "1024.00 KB / 3.00 MB"},
      {3145728, 3145728, 100, false, "3.00 MB / 3.00 MB"},
      {1572864, 0, 0, true, "1.50 MB"},
      {0, 5000, 0, false, "0.00 KB / 4.88 KB"},
  };
  // One dialog takes the rows in order, so the last row also checks that a known total ends the
  // pulsing that the row before began.
  for (const auto& c : cases) {
    dialog.OnDownloadUpdate(c.done, c.total);
    EXPECT_EQ(bar(dialog).GetValue(), c.value) << c.text;
    EXPECT_EQ(bar(dialog).IsPulsing(), c.pulsing) << c.text;
    EXPECT_EQ(label(dialog).GetLabel(), c.text);
  }
  dialog.OnDownloadComplete();
  EXPECT_EQ(bar(dialog).GetValue(), 100);
  EXPECT_EQ(label(dialog).GetLabel(), "");
}

TEST_F(UpdateFrameTest, CloseBoxCancelsTheDownloadShowsTheParentAndEnds) {
  for (const bool forced : {false, true}) {
    // A new fake for each round, or the second round would count two cancels instead of one.
    presenter_ = fake_presenter();
    presenter_.forced = forced;
    parent_->Hide();
    UpdateFrame dialog(presenter_, parent_);

    EXPECT_EQ(run(dialog, [](wxDialog& d) { d.Close(); }), 0);

    EXPECT_EQ(presenter_.cancels, 1);
    EXPECT_EQ(presenter_.view, nullptr);
    EXPECT_TRUE(parent_->IsShown());
  }
}

TEST_F(UpdateFrameTest, CancelEndsTheOfferButNotAMandatoryOne) {
  UpdateFrame dialog(presenter_, parent_);
  parent_->Hide();
  EXPECT_EQ(run(dialog, [](wxDialog& d) { testing_support::click(button(d, "Cancel")); }), 0);
  // Declining the offer calls no CancelUpdate, while the close box does so even though no download
  // was started.
  EXPECT_EQ(presenter_.cancels, 0);
  EXPECT_EQ(presenter_.view, nullptr);
  EXPECT_TRUE(parent_->IsShown());

  presenter_ = fake_presenter();
  presenter_.forced = true;
  UpdateFrame forced(presenter_, nullptr);
  bool open_after_cancel = false;
  EXPECT_EQ(run(forced,
                [&](wxDialog& d) {
                  // Hidden, and ignored when clicked all the same.
                  testing_support::click(button(d, "Cancel"));
                  testing_support::pump_pending();
                  // Read inside the modal loop, since the view is null again once ShowModal
                  // returns. The pump before it gives the click its chance to act, and the Close
                  // after it is what ends the loop.
                  open_after_cancel = d.IsModal() && presenter_.view == &forced;
                  d.Close();
                }),
            0);
  EXPECT_TRUE(open_after_cancel);
  EXPECT_EQ(presenter_.cancels, 1);
}

TEST_F(UpdateFrameTest, ErrorIsShownInABoxThenTheDialogEnds) {
  UpdateFrame dialog(presenter_, parent_);
  parent_->Hide();
  // The error arrives while the dialog is modal, so its box opens nested inside. The driver takes
  // its steps in the order queued: this call, then the OK.
  driver_.interact([&](wxDialog&) {
    dialog.OnShowError(wxString::FromUTF8("Sovelluksen p\xc3\xa4ivitys ep\xc3\xa4onnistui."));
  });
  driver_.answer(DIALOG_OK);  // the error box
  EXPECT_EQ(dialog.ShowModal(), 0);
  EXPECT_EQ(driver_.titles(), (std::vector<std::string>{"Update", "Error!"}));
  EXPECT_EQ(presenter_.view, nullptr);
  // Unlike Cancel and the close box, an error leaves the parent hidden.
  EXPECT_FALSE(parent_->IsShown());
}

TEST_F(UpdateFrameTest, InstallerStartEndsTheProcessThroughTheTerminator) {
  int ended = 0;
  // The third argument takes the place of ending the process, so the test lives on to count the
  // call.
  UpdateFrame dialog(presenter_, nullptr, [&ended] { ++ended; });
  dialog.OnUpdateComplete();
  EXPECT_EQ(ended, 1);
}

}  // namespace
