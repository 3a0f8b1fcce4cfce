// The owner-drawn button: clicks as queued command events, the hover fade on the loop's clock,
// the pressed colour, sizing to the label, and what it paints.
#include "ui/advanced_button.h"

#include <gtest/gtest.h>
#include <wx/eventfilter.h>
#include <wx/frame.h>
#include <wx/uiaction.h>

#include "testing/gui/animation_clock.h"
#include "testing/gui/capture.h"
#include "testing/gui/host_frame.h"
#include "testing/gui/input.h"
#include "testing/gui/pump.h"
#include "ui/animation_loop.h"
#include "ui/utils.h"

namespace {

using testing_support::colour_at;
using testing_support::fake_animation_clock;
using testing_support::host_frame;

const wxColour kNormal(71, 76, 89);
const wxColour kHover(0, 25, 175);
const wxColour kPressed(255, 100, 0);
const wxColour kBehind(237, 241, 244);

class AdvancedButtonTest : public ::testing::Test {
 protected:
  AdvancedButtonTest() : button(new AdvancedButton(host, wxID_ANY, "Send")) {
    button->SetTextColour(*wxWHITE);
    button->SetBackgroundColour(kNormal);
    button->SetHoverColor(kHover);
    button->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
      ++clicks;
      last_object = event.GetEventObject();
      last_id = event.GetId();
      event.Skip();  // on to the frame
    });
  }
  ~AdvancedButtonTest() override { button->Stop(true); }

  // The colour a pixel well inside the rounded shape and away from the label gets.
  wxColour fill() {
    const wxImage picture = testing_support::render_to_image(
        button->GetSize(), [this](wxDC& dc) { button->OnRender(dc); });
    return colour_at(picture, 3, 3);
  }

  host_frame host;
  fake_animation_clock clock;
  AdvancedButton* button;
  int clicks = 0;
  wxObject* last_object = reinterpret_cast<wxObject*>(1);
  int last_id = 0;
};

TEST_F(AdvancedButtonTest, StartsAtItsFixedSizeWithItsLabelStoredOnly) {
  EXPECT_EQ(button->GetSize(), wxSize(75, 25));
  EXPECT_EQ(button->GetText(), "Send");
  EXPECT_EQ(button->GetMinSize(), wxDefaultSize);
  EXPECT_FALSE(AnimationLoop::Get().Contains(button));
}

TEST_F(AdvancedButtonTest, PressAndReleaseQueueOneClickWithTheButtonsIdAndNoObject) {
  int at_frame = 0;
  host->Bind(
      wxEVT_BUTTON, [&at_frame](wxCommandEvent&) { ++at_frame; }, button->GetId());
  testing_support::click(*button);
  EXPECT_EQ(clicks, 0) << "delivered inline instead of queued";
  ASSERT_TRUE(testing_support::pump_until([this] { return clicks > 0; }));
  testing_support::pump_pending();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(at_frame, 1);
  EXPECT_EQ(last_object, nullptr);
  EXPECT_EQ(last_id, button->GetId());
}

TEST_F(AdvancedButtonTest, NoClickWithoutAPressAndReleaseOnTheButton) {
  // Pressed, left, released outside: the leave cancels the press.
  testing_support::mouse_enter(*button);
  testing_support::left_down(*button);
  testing_support::mouse_leave(*button);
  testing_support::left_up(*button);
  // A release whose press happened elsewhere.
  testing_support::mouse_enter(*button);
  testing_support::left_up(*button);
  // A click would have been queued by now.
  testing_support::pump_pending();
  EXPECT_EQ(clicks, 0);
}

TEST_F(AdvancedButtonTest, HoverFadesInOverTwoHundredMillisecondsAndOut) {
  EXPECT_EQ(fill(), kNormal);
  testing_support::mouse_enter(*button);
  EXPECT_TRUE(AnimationLoop::Get().Contains(button));
  EXPECT_EQ(fill(), kNormal);  // progress 0
  clock.tick(8);               // the first tick after idle: 0 ms
  clock.tick(100);
  EXPECT_EQ(fill(), ui::Utils::TransistTo(kNormal, kHover, 0.5));
  clock.tick(100);
  EXPECT_EQ(fill(), kHover);
  EXPECT_TRUE(AnimationLoop::Get().Contains(button));  // the tick that notices the end is next
  clock.tick(8);
  EXPECT_FALSE(AnimationLoop::Get().Contains(button));

  testing_support::mouse_leave(*button);
  EXPECT_EQ(fill(), kHover);
  clock.tick(8);
  clock.tick(50);
  EXPECT_EQ(fill(), ui::Utils::TransistTo(kHover, kNormal, 0.25));
  clock.run(200);
  EXPECT_EQ(fill(), kNormal);
  EXPECT_FALSE(AnimationLoop::Get().Contains(button));
}

TEST_F(AdvancedButtonTest, WithoutAHoverColourTheFillStaysNormal) {
  auto* plain = new AdvancedButton(host, wxID_ANY, "Plain");
  plain->SetBackgroundColour(kNormal);
  testing_support::mouse_enter(*plain);
  clock.tick(8);
  clock.tick(100);
  const wxImage picture = testing_support::render_to_image(
      plain->GetSize(), [plain](wxDC& dc) { plain->OnRender(dc); });
  EXPECT_EQ(colour_at(picture, 3, 3), kNormal);
  plain->Stop(true);
}

TEST_F(AdvancedButtonTest, PressedColourShowsAtOnceAndAClickLeavesTheNormalColour) {
  button->SetPressedColor(kPressed);
  testing_support::mouse_enter(*button);
  clock.tick(8);
  clock.tick(40);
  testing_support::left_down(*button);
  EXPECT_EQ(fill(), kPressed);
  EXPECT_FALSE(AnimationLoop::Get().Contains(button));
  testing_support::left_up(*button);
  // The pointer still rests inside, but the button shows its normal colour until it re-enters.
  EXPECT_EQ(fill(), kNormal);
  testing_support::mouse_enter(*button);
  clock.tick(8);
  clock.run(208);
  EXPECT_EQ(fill(), kHover);
}

TEST_F(AdvancedButtonTest, AutoResizeWidensToTheLabelAndNeverShrinks) {
  int tw = 0;
  button->GetTextExtent("OK", &tw, nullptr, nullptr, nullptr, &button->GetTextFont());
  button->SetText("OK");  // a fresh button: the minimum is always set
  EXPECT_EQ(button->GetMinSize(), wxSize(tw + 15, 25));
  EXPECT_EQ(button->GetSize(), wxSize(75, 25));

  const wxString long_label = "A label far longer than the button";
  int long_width = 0;
  button->GetTextExtent(long_label, &long_width, nullptr, nullptr, nullptr, &button->GetTextFont());
  button->SetText(long_label);
  EXPECT_EQ(button->GetSize(), wxSize(long_width + 15, 25));
  EXPECT_EQ(button->GetMinSize(), wxSize(long_width + 15, 25));

  button->SetText("OK");
  EXPECT_EQ(button->GetSize(), wxSize(long_width + 15, 25));
  EXPECT_EQ(button->GetMinSize(), wxSize(long_width + 15, 25));
  EXPECT_EQ(button->GetText(), "OK");
}

TEST_F(AdvancedButtonTest, WrapTextSizesExactlyToTheLabel) {
  button->EnableAutoResize(false);
  button->SetWrapText(true);
  int tw = 0;
  int th = 0;
  button->GetTextExtent("Wrapped", &tw, &th, nullptr, nullptr, &button->GetTextFont());
  button->SetText("Wrapped");
  EXPECT_EQ(button->GetSize(), wxSize(tw + 15, th + 15));
  EXPECT_EQ(button->GetMinSize(), wxSize(tw + 15, th + 15));
}

TEST_F(AdvancedButtonTest, PaintsTheSurroundTheBorderAndTheFill) {
  button->SetBorderColor(kPressed);
  button->SetRadius(0);
  host->SetBackgroundColour(kBehind);
  wxImage picture = testing_support::render_to_image(button->GetSize(),
                                                     [this](wxDC& dc) { button->OnRender(dc); });
  EXPECT_EQ(colour_at(picture, 0, 12), kPressed);  // the one-pixel border
  EXPECT_EQ(colour_at(picture, 1, 12), kNormal);

  button->SetBorderWidth(0);  // the fill covers everything
  picture = testing_support::render_to_image(button->GetSize(),
                                             [this](wxDC& dc) { button->OnRender(dc); });
  EXPECT_EQ(colour_at(picture, 0, 0), kNormal);
  EXPECT_EQ(colour_at(picture, 74, 24), kNormal);

  button->SetRadius(10);  // rounded corners show what lies behind
  picture = testing_support::render_to_image(button->GetSize(),
                                             [this](wxDC& dc) { button->OnRender(dc); });
  EXPECT_EQ(colour_at(picture, 0, 0), kBehind);
}

TEST_F(AdvancedButtonTest, LabelIsCentredOrLeftOfTheBitmapAtTheRightEdge) {
  button->SetSize(120, 30);
  button->SetText("");
  wxImage image(10, 10);
  image.SetRGB(wxRect(0, 0, 10, 10), 255, 100, 0);
  wxBitmap bitmap(image);
  button->SetBitmap(bitmap);
  const wxImage picture = testing_support::render_to_image(
      button->GetSize(), [this](wxDC& dc) { button->OnRender(dc); });
  // At (w − bw − 10, (h − bh) / 2) = (100, 10).
  EXPECT_EQ(colour_at(picture, 100, 10), kPressed);
  EXPECT_EQ(colour_at(picture, 109, 19), kPressed);
  EXPECT_EQ(colour_at(picture, 99, 10), kNormal);
  EXPECT_EQ(colour_at(picture, 110, 10), kNormal);
}

TEST_F(AdvancedButtonTest, ShownButtonFollowsTheRealPointerEvents) {
  button->SetPressedColor(kPressed);
  ASSERT_TRUE(host.show());
  ASSERT_TRUE(testing_support::pump_until([this] { return button->IsShownOnScreen(); }));
  testing_support::left_down(*button);
  EXPECT_TRUE(testing_support::pump_until(
      [this] { return colour_at(testing_support::capture_window(*button), 3, 12) == kPressed; }));
  testing_support::left_up(*button);
  EXPECT_TRUE(testing_support::pump_until([this] { return clicks == 1; }));
}

}  // namespace

namespace {

// Counts the events of one type that reach `window`, before its own handlers see them.
class EventCounter : public wxEventFilter {
 public:
  EventCounter(wxWindow& window, wxEventType type) : window_(window), type_(type) {
    wxEvtHandler::AddFilter(this);
  }
  ~EventCounter() override { wxEvtHandler::RemoveFilter(this); }
  EventCounter(const EventCounter&) = delete;
  EventCounter& operator=(const EventCounter&) = delete;

  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() == type_ && event.GetEventObject() == &window_) ++count_;
    return Event_Skip;
  }
  int count() const { return count_; }

 private:
  wxWindow& window_;
  const wxEventType type_;
  int count_ = 0;
};

// The real pointer through the X server: GTK's implicit grab sends the release to the button
// even outside it, after a leave that has disarmed it.
TEST_F(AdvancedButtonTest, RealPointerClicksAndCancelsByLeaving) {
  button->SetSize(20, 20, 100, 40);
  ASSERT_TRUE(host.show());
  ASSERT_TRUE(testing_support::pump_until([this] { return button->IsShownOnScreen(); }));
  wxUIActionSimulator pointer;
  const wxPoint centre = button->ClientToScreen(wxPoint(50, 20));
  const wxPoint outside = button->ClientToScreen(wxPoint(250, 150));
  // The hover fade joining and leaving the loop shows what the button has seen.
  auto fading = [this] { return AnimationLoop::Get().Contains(button); };
  pointer.MouseMove(centre);
  ASSERT_TRUE(testing_support::pump_until(fading));
  pointer.MouseClick();
  EXPECT_TRUE(testing_support::pump_until([this] { return clicks == 1; }));

  // Far enough from the first click not to be its double click, which is no press.
  pointer.MouseMove(button->ClientToScreen(wxPoint(15, 20)));
  EventCounter presses(*button, wxEVT_LEFT_DOWN);
  pointer.MouseDown();
  ASSERT_TRUE(testing_support::pump_until([&] { return presses.count() == 1; }));
  pointer.MouseMove(outside);
  ASSERT_TRUE(testing_support::pump_until(fading));  // the leave disarmed it
  EventCounter releases(*button, wxEVT_LEFT_UP);
  pointer.MouseUp();
  // The click it would make is queued by the release's handler.
  ASSERT_TRUE(testing_support::pump_until([&] { return releases.count() == 1; }));
  testing_support::pump_pending();
  EXPECT_EQ(clicks, 1) << "the release after leaving clicked";
}

}  // namespace
