// The GUI harness itself: a real frame under the display, posted work and timers run by the
// pump, pictures of what was painted, modal dialogs answered without blocking.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <cstdlib>
#include <string>

#include "testing/gui/capture.h"
#include "testing/gui/gui_environment.h"
#include "testing/gui/modal_driver.h"
#include "testing/gui/pump.h"
#include "ui/main_thread.h"

namespace {

using testing_support::pump_until;

TEST(GuiHarness, HomeAndTextEnvironmentArePrivateAndUtf8) {
  const std::string home = testing_support::gui_environment::home().path();
  EXPECT_EQ(std::getenv("HOME"), home);
  EXPECT_STREQ(std::getenv("LANG"), "C.UTF-8");
  const wxString text = wxString::FromUTF8("\xc3\xa4\xc3\xb6\xe2\x82\xac");  // "äö€"
  // The length counts characters, not bytes: the seven UTF-8 bytes (2 + 2 + 3) make three
  // characters.
  EXPECT_EQ(text.length(), 3u);
  EXPECT_EQ(text.utf8_string(), "\xc3\xa4\xc3\xb6\xe2\x82\xac");
}

TEST(GuiHarness, PumpRunsPostedWorkAndTimers) {
  bool posted = false;
  dispatch_async_main([&posted] { posted = true; });
  EXPECT_TRUE(pump_until([&] { return posted; }));

  wxTimer timer;
  bool fired = false;
  timer.Bind(wxEVT_TIMER, [&fired](wxTimerEvent&) { fired = true; });
  timer.StartOnce(20);
  EXPECT_TRUE(pump_until([&] { return fired; }));
}

// The condition never holds, so the false can come only from the 50 ms limit. Other tests rely on
// this: a wait that fails is reported through its result instead of hanging.
TEST(GuiHarness, PumpGivesUpAtItsDeadline) {
  EXPECT_FALSE(pump_until([] { return false; }, std::chrono::milliseconds(50)));
}

TEST(GuiHarness, RenderedPixelsCanBeRead) {
  const wxImage image = testing_support::render_to_image(wxSize(40, 30), [](wxDC& dc) {
    dc.SetBrush(wxBrush(wxColour(0, 25, 175)));
    // Without an outline the rectangle is exactly pixels 10 to 19 each way in the brush colour, so
    // (15, 15) lies inside and (5, 5) keeps the white background.
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(10, 10, 10, 10);
  });
  EXPECT_EQ(testing_support::colour_at(image, 15, 15), wxColour(0, 25, 175));
  EXPECT_EQ(testing_support::colour_at(image, 5, 5), *wxWHITE);
  EXPECT_TRUE(testing_support::untouched_outside(image, wxRect(10, 10, 10, 10), *wxWHITE));
}

TEST(GuiHarness, ShownFrameIsCapturedAsPainted) {
  // Created with new because a top-level window is deleted by wxWidgets after Destroy(), never by
  // a scope ending.
  auto* frame = new wxFrame(nullptr, wxID_ANY, "harness", wxDefaultPosition, wxSize(120, 80));
  bool painted = false;
  frame->Bind(wxEVT_PAINT, [frame, &painted](wxPaintEvent&) {
    // A paint handler has to create a wxPaintDC, even if it draws nothing, or the window system
    // may keep asking for the repaint.
    wxPaintDC dc(frame);
    dc.SetBackground(wxBrush(wxColour(255, 100, 0)));
    dc.Clear();
    painted = true;
  });
  frame->Show();
  // Both are awaited, since the picture taken next needs a window that is on the screen and has
  // already drawn its colour.
  ASSERT_TRUE(pump_until([&] { return painted && frame->IsShownOnScreen(); }));
  const wxImage image = testing_support::capture_window(*frame);
  EXPECT_EQ(testing_support::colour_at(image, image.GetWidth() / 2, image.GetHeight() / 2),
            wxColour(255, 100, 0));
  frame->Destroy();
  testing_support::pump_pending();
}

TEST(GuiHarness, ModalDialogsAreAnsweredWithoutShowing) {
  testing_support::modal_driver driver;
  wxDialog dialog(nullptr, wxID_ANY, wxString::FromUTF8("Fr\xc3\xa5ga"));
  auto* box = new wxCheckBox(&dialog, wxID_ANY, "Dont ask me again");
  // Queues one answer. The function gets the dialog during ShowModal and can act as the user would
  // before the call returns wxID_YES.
  driver.answer(wxID_YES, [](wxDialog& shown) {
    for (auto* child : shown.GetChildren())
      if (auto* check = dynamic_cast<wxCheckBox*>(child)) check->SetValue(true);
  });
  EXPECT_EQ(dialog.ShowModal(), wxID_YES);
  EXPECT_TRUE(box->GetValue());
  EXPECT_EQ(dialog.ShowModal(), 0);  // nothing queued: the fallback, and counted
  EXPECT_EQ(driver.unexpected(), 1);
  // The count includes the call that had no answer queued. It is an ASSERT because the next line
  // reads the first title.
  ASSERT_EQ(driver.shown(), 2);
  EXPECT_EQ(driver.titles()[0], "Fr\xc3\xa5ga");
}

}  // namespace
