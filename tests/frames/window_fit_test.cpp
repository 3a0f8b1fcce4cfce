// The windows' texts fit their controls in every language of the catalogues: measured with each
// control's own font against the room the layout gave it, on real windows under the display.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>
#include <vector>

#include "core/theme.h"
#include "fake_transfer_queue_presenter.h"
#include "service/locale_service_impl.h"
#include "testing/gui/capture.h"
#include "testing/gui/find.h"
#include "testing/gui/input.h"
#include "testing/gui/pump.h"
#include "tree_presenter.h"
#include "ui/advanced_button.h"
#include "ui/frames/about/about_frame.h"
#include "ui/frames/restore/columns_view.h"
#include "ui/frames/restore/restore_frame.h"
#include "ui/frames/settings/settings_frame.h"
#include "ui/frames/transfer_queue/transfer_queue_frame.h"
#include "ui/progress_bar.h"
#include "ui/progress_panel.h"
#include "ui/recycle_panel.h"
#include "ui/static_image.h"

namespace {

using frames_testing::fake_transfer_queue_presenter;
using testing_support::find_child;
using testing_support::find_children;
using testing_support::pump_until;

// Tests that loop over this array cover a new language as soon as it is added. The language-switch
// test has its own list in another order and needs the addition separately.
constexpr const char* kLanguages[] = {"en", "fi", "sv"};
constexpr uint64_t kMb = 1024ull * 1024;
// The room AdvancedButton leaves around a label it sizes itself to.
constexpr int kLabelMargin = 15;

// Passes the label's own font explicitly. Without it GetTextExtent measures with the window's
// current font, which need not be the one GetTextFont returns.
wxSize label_extent(const AdvancedButton& button) {
  int w = 0;
  int h = 0;
  button.GetTextExtent(button.GetText(), &w, &h, nullptr, nullptr, &button.GetTextFont());
  return wxSize(w, h);
}

// Empty when the button's label and margin fit inside it, else what does not fit.
std::string label_misfit(const AdvancedButton& button) {
  // The margin applies to the width only: a label of 60x17 needs a button at least 75 wide (60 +
  // 15) but only 17 high.
  const wxSize text = label_extent(button);
  const wxSize room = button.GetSize();
  if (text.GetWidth() + kLabelMargin <= room.GetWidth() && text.GetHeight() <= room.GetHeight())
    return "";
  // Callers compare the result with an empty string, so a failing test prints these measurements.
  // A label "Restore" of 70x17 on an 80x30 button gives "Restore" 70x17 in 80x30, because 70 + 15
  // exceeds 80.
  return "\"" + button.GetText().utf8_string() + "\" " + std::to_string(text.GetWidth()) + "x" +
         std::to_string(text.GetHeight()) + " in " + std::to_string(room.GetWidth()) + "x" +
         std::to_string(room.GetHeight());
}

// Formats a rectangle for failure messages: position 10,5 with size 80 by 30 becomes "10,5 80x30".
std::string describe(const wxRect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
         std::to_string(r.height);
}

// Shows `frame` and waits until the display has it at its laid-out size.
void show(wxFrame& frame) {
  frame.Show();
  pump_until([&] { return frame.IsShownOnScreen(); });
  // Laid out again once on screen, and the events this leaves behind are handled before the caller
  // measures anything.
  frame.Layout();
  testing_support::pump_pending();
}

// Owns the frames a test creates. A test registers each one through keep() and the destructor
// destroys them after the test body, so a failed ASSERT that leaves the body early still gets its
// windows removed.
class WindowFitTest : public ::testing::Test {
 protected:
  ~WindowFitTest() override {
    // wxWidgets puts off deleting a top-level window until events are processed, so the pump must
    // follow this loop. It also runs while locale_ still exists, since members are destroyed after
    // this body.
    for (wxFrame* frame : frames_) frame->Destroy();
    testing_support::pump_pending();
    locale_.SetLocale("en", false);
  }
  template <typename T>
  T* keep(T* frame) {
    // Returns the pointer it was given, so the call can wrap the new expression. Frames from
    // earlier loop passes stay alive until the fixture ends, unless the test destroys them itself.
    frames_.push_back(frame);
    return frame;
  }

  LocaleServiceImpl locale_;
  // Frames the destructor still has to destroy. A test that destroys one itself must also take it
  // off this list.
  std::vector<wxFrame*> frames_;
};

// The restore window's header buttons share one width, the one the wider label needs.
TEST_F(WindowFitTest, RestoreHeaderButtonsFitTheLongerLabel) {
  frames_testing::tree_presenter tree;
  tree.folder("anna/1_Laptop", -1, 2);
  for (const char* lang : kLanguages) {
    SCOPED_TRACE(lang);
    locale_.SetLocale(lang, false);
    RestoreFrame* frame = keep(new RestoreFrame(tree, RestoreFrame::Options()));
    frame->OnCacheReady();
    show(*frame);
    for (AdvancedButton* button : {frame->GetRefreshButton(), frame->GetRestoreButton()}) {
      ASSERT_TRUE(button->IsShown());
      EXPECT_EQ(label_misfit(*button), "");
    }
    // Equal sizes together with both labels fitting mean that the longer label decides the width,
    // whichever button carries it in this language.
    EXPECT_EQ(frame->GetRefreshButton()->GetSize(), frame->GetRestoreButton()->GetSize());
    // With the 15-pixel margin, 75 pixels hold a label of up to 60 pixels; only a longer one needs
    // a wider button.
    EXPECT_GE(frame->GetRestoreButton()->GetSize().GetWidth(), 75);
    EXPECT_EQ(frame->GetRestoreButton()->GetSize().GetHeight(), 30);
  }
}

// One frame lives through all the switches and ends back on English. A width left over from the
// previous language would show up as a misfit or as unequal sizes, which a test that builds a new
// frame for each language cannot notice.
TEST_F(WindowFitTest, RestoreHeaderButtonsFitAfterALanguageSwitch) {
  frames_testing::tree_presenter tree;
  tree.folder("anna/1_Laptop", -1, 2);
  locale_.SetLocale("en", false);
  RestoreFrame* frame = keep(new RestoreFrame(tree, RestoreFrame::Options()));
  frame->OnCacheReady();
  show(*frame);
  for (const char* lang : {"fi", "sv", "en"}) {
    SCOPED_TRACE(lang);
    // The one call with true as its second argument: the frame under test already exists here and
    // has to take up the new texts.
    locale_.SetLocale(lang, true);
    // Laid out by hand, so the sizes read below belong to the new labels and not to the previous
    // ones.
    frame->Layout();
    for (AdvancedButton* button : {frame->GetRefreshButton(), frame->GetRestoreButton()})
      EXPECT_EQ(label_misfit(*button), "");
    EXPECT_EQ(frame->GetRefreshButton()->GetSize(), frame->GetRestoreButton()->GetSize());
  }
}

// A selected row shows its icon on the highlight alone: no disc of the list's colour around it.
TEST_F(WindowFitTest, SelectedRestoreRowHasNoPaleDiscBehindItsIcon) {
  frames_testing::tree_presenter tree;
  tree.folder("anna/1_Laptop", -1, 2);
  tree.folder("anna/Phone", -1, 4);
  locale_.SetLocale("en", false);
  RestoreFrame* frame = keep(new RestoreFrame(tree, RestoreFrame::Options()));
  frame->OnCacheReady();
  show(*frame);
  ColumnsView& devices = *frame->GetColumns().at(0);
  // The rows may appear only while events are being handled, so both must be there before a
  // pointer to one is taken.
  ASSERT_TRUE(pump_until([&] { return devices.GetShownRows().size() == 2; }));
  FolderViewRow* laptop = devices.GetShownRows().front();
  testing_support::click(*laptop);
  FolderViewRow* selected = nullptr;
  ASSERT_TRUE(pump_until([&] {
    // The selected row is looked up by its highlight on each poll instead of being taken to be the
    // clicked object, so the test does not depend on the list keeping the same row object.
    for (FolderViewRow* row : devices.GetShownRows()) {
      if (row->GetBackgroundColour() == Theme::GetColour(UI_PRIMARY)) selected = row;
    }
    return selected != nullptr;
  }));
  auto* icon = find_child<ui::StaticImage>(*selected);
  ASSERT_NE(icon, nullptr);
  const wxColour pale = Theme::GetColour(UI_BACKGROUND);
  wxImage picture;
  // Starts at -1 so that the final comparison with zero cannot pass unless at least one picture
  // was counted.
  int pale_pixels = -1;
  // Until the highlight is painted: then no pixel of the list's colour may remain.
  pump_until(
      [&] {
        picture = testing_support::capture_window(*icon);
        int primary = 0;
        pale_pixels = 0;
        for (int y = 0; y < picture.GetHeight(); ++y) {
          for (int x = 0; x < picture.GetWidth(); ++x) {
            const wxColour c = testing_support::colour_at(picture, x, y);
            if (c == pale) ++pale_pixels;
            if (c == Theme::GetColour(UI_PRIMARY)) ++primary;
          }
        }
        // Both halves are needed: a picture taken before anything was painted may also hold no
        // pale pixel, so some highlight must be visible before the absence of pale pixels means
        // anything.
        return primary > 0 && pale_pixels == 0;
      },
      std::chrono::seconds(3));
  // After a timeout this is the count from the last picture, so a failure tells how many pale
  // pixels remained.
  EXPECT_EQ(pale_pixels, 0);

  // An unselected row keeps its disc.
  FolderViewRow* other = devices.GetShownRows().back() == selected ? devices.GetShownRows().front()
                                                                   : devices.GetShownRows().back();
  auto* other_icon = find_child<ui::StaticImage>(*other);
  // Read from the control and not from its pixels, so no painting has to be awaited.
  EXPECT_EQ(other_icon->GetBackgroundColour(), pale);
}

// The download page's link row, with every link it shows at once, stays inside the window:
// the window is as wide as the row needs, and no two of its controls overlap.
TEST_F(WindowFitTest, DownloadLinkRowFitsTheWindow) {
  for (const char* lang : kLanguages) {
    for (bool web : {false, true}) {
      SCOPED_TRACE(std::string(lang) + (web ? " web downloads" : " download queue"));
      locale_.SetLocale(lang, false);
      fake_transfer_queue_presenter presenter;
      presenter.download_queue = {{"Semester 2023.mp4", 412 * kMb}, {"Kvitto.pdf", 4 * kMb}};
      // Five digits make the count text wide. The number is set independently of the two entries
      // in the queue.
      presenter.download_queue_size = 12345;
      presenter.downloaded = {{"Kvitto.pdf", 81920, ""}};
      presenter.current_download = L"Semester 2023.mp4";
      presenter.current_download_queue = 12345;
      wxCefDownloadItem running;
      running.id = 1;
      running.full_path = "/home/anna/photos-2024.zip";
      running.received_bytes = 96 * static_cast<int64_t>(kMb);
      running.total_bytes = 240 * static_cast<int64_t>(kMb);
      presenter.web = {running};
      TransferQueueFrame* frame = keep(new TransferQueueFrame(presenter));
      frame->ShowDownloadTab();
      frame->OnFileDownloadProgress(103 * kMb, 412 * kMb);
      if (web) testing_support::click(*frame->GetParts().web_downloads_link);
      pump_until([&] { return false; }, std::chrono::milliseconds(0));
      frame->UpdateNow();
      show(*frame);
      // Refreshed once more after showing, so the row is measured with its current texts in the
      // window's final layout.
      frame->UpdateNow();

      const TransferQueueFrame::Parts& p = frame->GetParts();
      // The order is left to right and matters: each visible control is compared only with the
      // visible one before it. A control listed out of its place on screen would be reported as
      // overlapping.
      const std::vector<std::pair<const char*, wxWindow*>> row = {
          {"show-complete", p.download_show_complete},
          {"queue-link", p.download_queue_link},
          {"clear", p.download_clear},
          {"web-link", p.web_downloads_link},
          {"count", p.download_count},
          {"cancel", p.download_cancel},
          {"web-cancel", p.web_cancel},
          {"web-clear", p.web_clear}};
      const int page_width = p.download_page->GetClientSize().GetWidth();
      EXPECT_GE(frame->GetSize().GetWidth(), 600);
      int shown = 0;
      int right_of_previous = 0;
      std::string previous = "the page's left edge";
      for (const auto& [name, window] : row) {
        // Hidden controls take no room in the row, and their old rectangles would upset the
        // comparison with the next visible one.
        if (!window->IsShown()) continue;
        ++shown;
        const wxRect r = window->GetRect();
        EXPECT_GE(r.GetLeft(), right_of_previous)
            << name << " " << describe(r) << " overlaps " << previous;
        // GetRight is the last pixel inside the rectangle, so on a 600-pixel page the largest
        // allowed value is 599.
        EXPECT_LE(r.GetRight(), page_width - 1)
            << name << " " << describe(r) << " leaves the " << page_width << "-px page";
        // A button is measured with its label font and margin, a static text by the width of its
        // label alone.
        if (auto* link = dynamic_cast<AdvancedButton*>(window)) {
          EXPECT_EQ(label_misfit(*link), "") << name;
        } else if (auto* text = dynamic_cast<wxStaticText*>(window)) {
          int w = 0;
          text->GetTextExtent(text->GetLabel(), &w, nullptr);
          EXPECT_LE(w, r.GetWidth()) << name << " \"" << text->GetLabel().utf8_string() << "\"";
        }
        // The first free pixel after this control: one at x 10 that is 80 wide ends at pixel 89,
        // so the next may start at 90.
        right_of_previous = r.GetRight() + 1;
        previous = name;
      }
      // Without this a row whose controls were all hidden would pass, as the loop would have
      // checked nothing.
      EXPECT_GE(shown, 4);
    }
  }
}

// A web download in progress, with its bar, fits the list's row.
TEST_F(WindowFitTest, WebDownloadRowWithItsBarFitsItsRow) {
  for (const char* lang : kLanguages) {
    SCOPED_TRACE(lang);
    locale_.SetLocale(lang, false);
    fake_transfer_queue_presenter presenter;
    wxCefDownloadItem running;
    running.id = 1;
    running.full_path = "/home/anna/Lataukset/photos-2024.zip";
    running.received_bytes = 96 * static_cast<int64_t>(kMb);
    running.total_bytes = 240 * static_cast<int64_t>(kMb);
    // Copied with its 96 of 240 MB, so apart from the id only is_complete tells the two downloads
    // apart. The single bar expected at the end must therefore come from that flag.
    wxCefDownloadItem done = running;
    done.id = 2;
    done.is_complete = true;
    presenter.web = {done, running};
    TransferQueueFrame* frame = keep(new TransferQueueFrame(presenter));
    frame->ShowDownloadTab();
    testing_support::click(*frame->GetParts().web_downloads_link);
    show(*frame);
    ui::RecyclePanel& list = *frame->GetParts().web_download_list;
    std::vector<ProgressPanel*> rows;
    ASSERT_TRUE(pump_until([&] {
      // Each poll refreshes the window and collects the rows afresh, so no pointer from an earlier
      // pass is kept. Hidden panels are left out, because the list may hold more panels than it
      // shows.
      frame->UpdateNow();
      rows.clear();
      for (ProgressPanel* row : find_children<ProgressPanel>(list)) {
        if (row->IsShown()) rows.push_back(row);
      }
      return rows.size() == 2;
    }));
    int with_bar = 0;
    for (ProgressPanel* row : rows) {
      const wxSize room = row->GetSize();
      // The best size is what the row's contents ask for, the actual size is what the list gave
      // it.
      EXPECT_LE(row->GetBestSize().GetHeight(), room.GetHeight());
      for (wxWindow* child : row->GetChildren()) {
        if (!child->IsShown()) continue;
        if (dynamic_cast<ui::ProgressBar*>(child) != nullptr) ++with_bar;
        // A child's rectangle is relative to its row, so in a row 40 pixels high the lowest
        // allowed pixel is 39.
        EXPECT_LE(child->GetRect().GetBottom(), room.GetHeight() - 1)
            << child->GetClassInfo()->GetClassName() << " " << describe(child->GetRect())
            << " in a row " << room.GetHeight() << " px high";
      }
    }
    EXPECT_EQ(with_bar, 1);
  }
}

// The licences button is tall enough for its label's descenders and reads as a link.
TEST_F(WindowFitTest, AboutLicencesLinkFitsItsLabelAndLooksLikeALink) {
  for (const char* lang : kLanguages) {
    SCOPED_TRACE(lang);
    locale_.SetLocale(lang, false);
    // The callback can be empty because nothing here clicks the link.
    AboutFrame* about = keep(new AboutFrame([](const std::string&) {}));
    show(*about);
    AdvancedButton& link = *about->licenses_button();
    // The same English text is expected in all three languages, so it is compared without a
    // translation.
    EXPECT_EQ(link.GetText(), "third party licenses");
    EXPECT_EQ(label_misfit(link), "");
    EXPECT_GE(link.GetSize().GetWidth(), 200);
    EXPECT_TRUE(link.IsUnderlined());
    EXPECT_TRUE(link.GetCursor().IsOk());  // the hand
    // Inside the window, below the version line.
    EXPECT_LE(link.GetRect().GetBottom(), about->GetClientSize().GetHeight() - 1);
    // Strictly greater, because GetBottom is still a pixel of the version line; an equal value
    // would mean one shared pixel row.
    EXPECT_GT(link.GetRect().GetTop(), about->version_text()->GetRect().GetBottom());
  }
}

// The link's label is drawn in the link colour, not the plain text colour.
TEST_F(WindowFitTest, AboutLicencesLinkIsDrawnInTheLinkColour) {
  locale_.SetLocale("en", false);
  AboutFrame* about = keep(new AboutFrame([](const std::string&) {}));
  show(*about);
  AdvancedButton& link = *about->licenses_button();
  // The link colour is a strong blue; the plain text colour and the window's are greys.
  const auto blue = [](const wxColour& c) { return c.Blue() - c.Red() > 100; };
  // If the theme's colour stopped satisfying the test for blue, the pixel count below would prove
  // nothing.
  ASSERT_TRUE(blue(Theme::GetColour(UI_PRIMARY)));
  int link_pixels = 0;
  pump_until(
      [&] {
        const wxImage picture = testing_support::capture_window(link);
        link_pixels = 0;
        for (int y = 0; y < picture.GetHeight(); ++y) {
          for (int x = 0; x < picture.GetWidth(); ++x) {
            if (blue(testing_support::colour_at(picture, x, y))) ++link_pixels;
          }
        }
        return link_pixels > 0;
      },
      std::chrono::seconds(3));
  // At least the underline under the whole label.
  EXPECT_GE(link_pixels, label_extent(link).GetWidth());
}

// Browse is as tall as the folder field beside it and level with it, in every language.
TEST_F(WindowFitTest, BrowseButtonMatchesTheFolderField) {
  // Gives fixed answers apart from the language and ignores saving, since only the layout is
  // measured.
  class still_presenter : public settings::Presenter {
   public:
    explicit still_presenter(std::string language) : language_(std::move(language)) {}
    std::string GetActiveLanguage() override { return language_; }
    std::string GetDownloadPath() override { return "/home/anna/Downloads"; }
    bool IsStartupEnabled() override { return true; }
    bool IsWebPromptEnabled() override { return false; }
    void SaveSettings(const std::string&, const std::string&, bool, bool) override {}

   private:
    std::string language_;
  };
  for (const char* lang : kLanguages) {
    SCOPED_TRACE(lang);
    locale_.SetLocale(lang, false);
    still_presenter presenter(lang);
    SettingsFrame* frame = keep(new SettingsFrame(nullptr, presenter));
    show(*frame);
    auto* field = find_child<wxTextCtrl>(*frame);
    // Found by its translated label, as the window may hold other buttons of this type. The
    // translation is looked up in the language set above, so the match works in each pass.
    auto* browse = find_child<AdvancedButton>(
        *frame, [](AdvancedButton& b) { return b.GetText() == wxGetTranslation("Browse"); });
    ASSERT_NE(field, nullptr);
    ASSERT_NE(browse, nullptr);
    EXPECT_EQ(label_misfit(*browse), "");
    // Rectangles are relative to the parent window, so equal tops mean level controls only while
    // both have the same parent.
    EXPECT_EQ(browse->GetRect().GetTop(), field->GetRect().GetTop());
    EXPECT_EQ(browse->GetSize().GetHeight(), field->GetSize().GetHeight());
    EXPECT_GE(browse->GetSize().GetHeight(), 25);
    frame->Destroy();
    // Taken off the list in the same pass; otherwise the fixture's destructor would call Destroy
    // on this frame a second time.
    frames_.pop_back();
    testing_support::pump_pending();
  }
}

}  // namespace
