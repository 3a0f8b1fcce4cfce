// The gallery's fit check: which controls it lists as not fitting their text, and the list of
// accepted misfits it reads.
#include "fit_check.h"

#include <gtest/gtest.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>

#include "core/asset_manager.h"
#include "testing/gui/host_frame.h"
#include "testing/gui/pump.h"
#include "ui/advanced_button.h"
#include "ui/animated_status_text.h"

namespace {

using gallery::find_misfits;
using gallery::misfit;
using testing_support::host_frame;

const wxString kText = "Lataa uudelleen";

// The font is passed in because a button's label is measured in its text font, which need not be
// the window's own. GetTextExtent needs somewhere to put the height too, though the callers want
// the width alone.
int TextWidth(wxWindow& window, const wxString& text, const wxFont& font) {
  int w = 0;
  int h = 0;
  window.GetTextExtent(text, &w, &h, nullptr, nullptr, &font);
  return w;
}

// Puts one "control: problem" line per finding into a string, so "" means nothing was listed and a
// failed comparison prints the findings themselves.
std::string Problems(const std::vector<misfit>& found) {
  std::string all;
  for (const misfit& one : found) all += one.control + ": " + one.problem + "\n";
  return all;
}

class FitCheckTest : public ::testing::Test {
 protected:
  // The frame is shown and its pending events run before measuring, so sizes are settled by then.
  // EXPECT is used instead of ASSERT because a gtest ASSERT cannot stand in a function that
  // returns a value. Tests that alter a control afterwards call find_misfits directly, since the
  // frame is already up.
  std::vector<misfit> Check() {
    EXPECT_TRUE(host.show());
    testing_support::pump_pending();
    return find_misfits(host.frame());
  }
  host_frame host{wxSize(500, 300)};
};

TEST_F(FitCheckTest, FittingControlsAreNotListed) {
  auto* label = new wxStaticText(host, wxID_ANY, kText, wxPoint(10, 10));
  auto* button = new AdvancedButton(host, wxID_ANY, "", wxPoint(10, 60));
  button->SetText(kText);  // widens itself to the label
  auto* status = new ui::AnimatedStatusText(host, "Scanning", 2500);
  // The constructor takes no position, so the status is moved below the button by hand; left on
  // top of the label it would be listed as an overlap.
  status->SetSize(10, 120, 200, 30);
  (void)label;
  EXPECT_EQ(Problems(Check()), "");
}

TEST_F(FitCheckTest, ListsTextsWiderOrTallerThanTheirRoom) {
  auto* label =
      new wxStaticText(host, wxID_ANY, kText, wxPoint(10, 10), wxDefaultSize, wxST_NO_AUTORESIZE);
  // Without automatic resizing the label stays at 40 px, narrower than its text. Its height is the
  // best one, so the width alone is at fault.
  label->SetSize(40, label->GetBestSize().y);
  auto* button = new AdvancedButton(host, wxID_ANY, "", wxPoint(10, 60));
  // This has to come before SetText, which would otherwise widen the button to its label and leave
  // the width nothing to fail on.
  button->EnableAutoResize(false);
  button->SetText(kText);
  button->SetSize(button->GetSize().x, 12);  // the Parts' 75 px, and too low for 12 points
  const std::string found = Problems(Check());
  // The checks stop after "text " because the measured pixels that follow depend on the fonts of
  // the machine.
  EXPECT_NE(found.find("label \"Lataa uudelleen\": text "), std::string::npos) << found;
  EXPECT_NE(found.find("button \"Lataa uudelleen\": text "), std::string::npos) << found;
}

TEST_F(FitCheckTest, AButtonsBitmapTakesRoomFromItsText) {
  auto* button = new AdvancedButton(host, wxID_ANY, "", wxPoint(10, 10));
  button->EnableAutoResize(false);
  button->SetText("Restore");
  const wxBitmap& check = AssetManager::GetAsset(ASSET_CHECK);
  ASSERT_TRUE(check.IsOk());
  // Room for the text alone, not for the bitmap beside it.
  button->SetSize(TextWidth(*button, "Restore", button->GetTextFont()) + 4, 30);
  // The clean result comes first, so the finding after SetBitmap can be due to the bitmap alone:
  // the button's size and text stay the same.
  EXPECT_EQ(Problems(Check()), "");
  // SetBitmap takes a non-const reference, while the asset manager hands out its shared bitmap as
  // const.
  button->SetBitmap(const_cast<wxBitmap&>(check));
  EXPECT_NE(Problems(find_misfits(host.frame())).find("button \"Restore\": text"),
            std::string::npos);
}

TEST_F(FitCheckTest, ListsOverlapsOnceAndControlsReachingOutside) {
  // The first two labels start 10 px apart across and 2 px apart down, so their rectangles cross.
  // The third starts at x = 480 in a frame 500 px wide, which leaves at most 20 px for its text.
  auto* first = new wxStaticText(host, wxID_ANY, "Peruuta", wxPoint(10, 10));
  auto* second = new wxStaticText(host, wxID_ANY, "Tyhjenna", wxPoint(20, 12));
  auto* edge = new wxStaticText(host, wxID_ANY, "Tyhjenna", wxPoint(480, 100));
  (void)first;
  (void)second;
  (void)edge;
  const std::vector<misfit> found = Check();
  // Exactly two findings: the overlapping pair is reported under the earlier label and not again
  // from the later one's side, and the third label adds its own.
  ASSERT_EQ(found.size(), 2u) << Problems(found);
  EXPECT_EQ(found[0].control, "label \"Peruuta\"");
  EXPECT_EQ(found[0].problem, "overlaps label \"Tyhjenna\"");
  EXPECT_EQ(found[1].control, "label \"Tyhjenna\"");
  // rfind with start position 0 is a prefix test; the rest of the message is left open.
  EXPECT_EQ(found[1].problem.rfind("reaches outside ", 0), 0u) << found[1].problem;
}

TEST_F(FitCheckTest, HiddenControlsAndEllipsizedWidthsAreNotListed) {
  auto* hidden =
      new wxStaticText(host, wxID_ANY, kText, wxPoint(10, 10), wxSize(20, 20), wxST_NO_AUTORESIZE);
  // At 20x20 px this label would be listed if hidden controls were measured.
  hidden->Hide();
  auto* name = new wxStaticText(host, wxID_ANY, kText, wxPoint(10, 40), wxSize(40, -1),
                                wxST_ELLIPSIZE_MIDDLE | wxST_NO_AUTORESIZE);
  // The height is made sufficient, so the 40 px width is the one thing that could be listed, and
  // the ellipsis style excuses it.
  name->SetSize(40, name->GetBestSize().y);
  EXPECT_EQ(Problems(Check()), "");
  // Ellipsizing excuses a short width but not a short height: 4 px cannot hold the line.
  name->SetSize(40, 4);  // still too low
  EXPECT_NE(Problems(find_misfits(host.frame())).find("label \"Lataa uudelleen\""),
            std::string::npos);
}

TEST_F(FitCheckTest, AnEditableFieldScrollsSidewaysButMustHoldALine) {
  // The path is far wider than the 60 px field, which is accepted because an editable field
  // scrolls.
  auto* path = new wxTextCtrl(host, wxID_ANY, "/home/anna/Lataukset/Palautetut/2024/Kes\xc3\xa4",
                              wxPoint(10, 10), wxSize(60, 34));
  auto* empty = new wxTextCtrl(host, wxID_ANY, "", wxPoint(10, 60), wxSize(200, 34));
  EXPECT_EQ(Problems(Check()), "");
  (void)path;
  // Even with no text the field must have room for a line, so 8 px is listed, under the name of
  // its empty content.
  empty->SetSize(200, 8);
  EXPECT_NE(Problems(find_misfits(host.frame())).find("text field \"\": text "), std::string::npos);
}

TEST(KnownMisfitsTest, ReadsLinesAndMatchesByWindowControlAndLanguage) {
  std::string error;
  // The comment and the blank line are skipped, so these four lines give two entries.
  const std::vector<gallery::known_misfit> known = gallery::read_known_misfits(
      "# window | control | language | reason\n"
      "\n"
      "restore_devices | button \"Lataa uudelleen\" | fi | header buttons share one width\n"
      "* | label \"x\" | * | everywhere\n",
      &error);
  EXPECT_EQ(error, "");
  ASSERT_EQ(known.size(), 2u);
  EXPECT_EQ(known[0].reason, "header buttons share one width");
  const misfit refresh{"button \"Lataa uudelleen\"", "text 130x19 in 75x25"};
  // The first call agrees in window, language and control; the next three each change one of them,
  // and each must fail.
  EXPECT_TRUE(known[0].matches("restore_devices", "fi", refresh));
  EXPECT_FALSE(known[0].matches("restore_devices", "sv", refresh));
  EXPECT_FALSE(known[0].matches("restore_deep", "fi", refresh));
  EXPECT_FALSE(known[0].matches("restore_devices", "fi", {"label \"x\"", ""}));
  // "*" stands for any window and any language here. The control still has to be equal, and the
  // empty problem text does not hinder the match.
  EXPECT_TRUE(known[1].matches("about", "sv", {"label \"x\"", ""}));
}

// Three fields where four are wanted: the reason may not be left out. The line number in the
// message counts from 1.
TEST(KnownMisfitsTest, AMalformedLineIsAnError) {
  std::string error;
  gallery::read_known_misfits("about | label \"x\" | en\n", &error);
  EXPECT_EQ(error, "line 1: want window | control | language | reason");
}

}  // namespace
