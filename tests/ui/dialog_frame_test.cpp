// The message dialog, run modally for real: its buttons and keys end it with their values, the
// title-bar close with wxID_CANCEL, and its layout follows the flags.
#include "ui/dialog_frame.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/display.h>
#include <wx/stattext.h>

#include <string>
#include <vector>

#include "service/locale_service_impl.h"
#include "testing/gui/find.h"
#include "testing/gui/input.h"
#include "testing/gui/modal_driver.h"
#include "testing/gui/pump.h"
#include "ui/advanced_button.h"

namespace {

using testing_support::find_child;
using testing_support::find_children;

std::vector<AdvancedButton*> buttons_of(wxWindow& dialog) {
  return find_children<AdvancedButton>(dialog);
}

// Buttons are found by the exact text they show, so the label must be in the language the dialog
// was built with.
AdvancedButton* button(wxWindow& dialog, const wxString& label) {
  return find_child<AdvancedButton>(dialog,
                                    [&label](AdvancedButton& b) { return b.GetText() == label; });
}

// The labels keep the order of find_children, and the tests compare that order too. They are
// turned into UTF-8 so that expected values can be written as plain byte strings.
std::vector<std::string> labels_of(wxWindow& dialog) {
  std::vector<std::string> labels;
  for (AdvancedButton* b : buttons_of(dialog)) labels.push_back(b->GetText().utf8_string());
  return labels;
}

class DialogFrameTest : public ::testing::Test {
 protected:
  // Shows `dialog` modally and runs `operate` inside its loop; the result of ShowModal.
  int run(DialogFrame& dialog, std::function<void(wxDialog&)> operate) {
    // ShowModal blocks until the dialog ends, so the interaction has to be handed to the driver
    // beforehand. `operate` must end the dialog itself, or the driver counts a timeout.
    driver.interact(std::move(operate));
    const int result = dialog.ShowModal();
    EXPECT_EQ(driver.timed_out(), 0) << "the dialog did not end";
    return result;
  }
  void TearDown() override { EXPECT_EQ(driver.unexpected(), 0); }

  testing_support::modal_driver driver{-1};
};

TEST_F(DialogFrameTest, OkAloneReturnsItsFlagAndEnterDoesNothing) {
  DialogFrame dialog("File could not be read", "Error", DIALOG_OK);
  EXPECT_EQ(labels_of(dialog), (std::vector<std::string>{"OK"}));
  EXPECT_FALSE(button(dialog, "OK")->IsUnderlined());
  EXPECT_EQ(dialog.GetTitle(), "Error");
  EXPECT_EQ(dialog.GetParent(), nullptr);
  // Starts as false so that the test also fails if the lambda never runs.
  bool still_open_after_enter = false;
  const int result = run(dialog, [&still_open_after_enter](wxDialog& shown) {
    testing_support::send_key(shown, WXK_RETURN);
    // The key's events are worked off before the dialog is asked whether it is still modal; a
    // pending close would otherwise go unseen.
    testing_support::pump_pending();
    still_open_after_enter = shown.IsModal();
    // The click comes last because it ends the modal loop and gives run its result.
    testing_support::click(*button(shown, "OK"));
  });
  EXPECT_TRUE(still_open_after_enter);
  EXPECT_EQ(result, DIALOG_OK);
  EXPECT_FALSE(dialog.IsCheckBoxSelected());
}

TEST_F(DialogFrameTest, EnterPicksTheDefaultByPriorityNoCancelYesOk) {
  // The last three cases set two defaults at once to show which one wins. In the third and the
  // fifth, the winner has no button of its own: No is returned without DIALOG_NO, and Yes without
  // DIALOG_YES. The default flag alone decides what Enter does.
  const struct {
    int flags;
    int enter;
  } cases[] = {
      {DIALOG_OK | DIALOG_OK_DEFAULT, DIALOG_OK},                           // 0x84
      {DIALOG_YES | DIALOG_NO | DIALOG_YES_DEFAULT, DIALOG_YES},            // 0x31
      {DIALOG_CANCEL | DIALOG_NO_DEFAULT | DIALOG_YES_DEFAULT, DIALOG_NO},  // 0x43
      {DIALOG_YES | DIALOG_NO | DIALOG_CANCEL | DIALOG_CANCEL_DEFAULT | DIALOG_YES_DEFAULT,
       DIALOG_CANCEL},
      {DIALOG_OK | DIALOG_OK_DEFAULT | DIALOG_YES_DEFAULT, DIALOG_YES},
  };
  for (const auto& c : cases) {
    DialogFrame dialog("Question", "Title", c.flags);
    // Through either key event, whichever reaches the dialog first.
    EXPECT_EQ(run(dialog, [](wxDialog& shown) { testing_support::send_key(shown, WXK_RETURN); }),
              c.enter)
        << std::hex << c.flags;
    // The first dialog has already ended, so the second kind of key event gets a fresh one with
    // the same flags.
    DialogFrame again("Question", "Title", c.flags);
    EXPECT_EQ(
        run(again,
            [](wxDialog& shown) { testing_support::send_key(shown, WXK_RETURN, wxEVT_CHAR); }),
        c.enter)
        << std::hex << c.flags;
  }
}

TEST_F(DialogFrameTest, DefaultButtonIsUnderlined) {
  DialogFrame dialog("Question", "Title", DIALOG_OK | DIALOG_OK_DEFAULT);
  EXPECT_TRUE(button(dialog, "OK")->IsUnderlined());
  // 0x172 can be read from the sums noted in the table above: 0x30 is Yes and No, 0x42 is Cancel
  // with No as the default, and the remaining 0x100 brings the checkbox.
  DialogFrame three("Question", "Title", 0x172);
  EXPECT_FALSE(button(three, "Yes")->IsUnderlined());
  EXPECT_TRUE(button(three, "No")->IsUnderlined());
  EXPECT_FALSE(button(three, "Cancel")->IsUnderlined());
}

TEST_F(DialogFrameTest, DontAskBoxSitsLeftOfTheButtonsAndIsReadAfterwards) {
  DialogFrame dialog("Stop backing up this folder?", "Folders", 0x172);
  EXPECT_EQ(labels_of(dialog), (std::vector<std::string>{"Yes", "No", "Cancel"}));
  auto* box = find_child<wxCheckBox>(dialog);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetLabel(), "Dont ask me again");
  EXPECT_FALSE(box->GetValue());
  const int result = run(dialog, [](wxDialog& shown) {
    // SetValue changes the box without sending an event, so the dialog has to take the answer from
    // the box's state. It must still be readable after ShowModal has returned.
    find_child<wxCheckBox>(shown)->SetValue(true);
    testing_support::click(*button(shown, "Yes"));
  });
  EXPECT_EQ(result, DIALOG_YES);
  EXPECT_TRUE(dialog.IsCheckBoxSelected());

  std::vector<AdvancedButton*> buttons = buttons_of(dialog);
  // Positions are compared after the modal run, when the dialog has been laid out and shown.
  EXPECT_LT(box->GetPosition().x + box->GetSize().GetWidth(), buttons[0]->GetPosition().x);
  EXPECT_LT(buttons[0]->GetPosition().x, buttons[1]->GetPosition().x);
  EXPECT_LT(buttons[1]->GetPosition().x, buttons[2]->GetPosition().x);
  // GetRight is the last column inside the rectangle, so this is one more than the free pixels: a
  // button ending in column 290 of a 300 pixel client area has 9 free and a gap of 10.
  const int right_gap = dialog.GetClientSize().GetWidth() - buttons[2]->GetRect().GetRight();
  EXPECT_LE(right_gap, 10);  // at the right edge
  for (AdvancedButton* b : buttons) {
    EXPECT_GE(b->GetSize().GetWidth(), 80);
    EXPECT_EQ(b->GetSize().GetHeight(), 30);
    EXPECT_LE(b->GetRect().GetBottom(), dialog.GetClientSize().GetHeight());  // not clipped
  }
}

TEST_F(DialogFrameTest, WithoutTheBoxButtonsAreCentred) {
  DialogFrame dialog("A somewhat longer message for the centred button row", "Title",
                     DIALOG_YES | DIALOG_NO);
  std::vector<AdvancedButton*> buttons = buttons_of(dialog);
  ASSERT_EQ(buttons.size(), 2u);
  const int left = buttons[0]->GetPosition().x;
  // The extra 1 makes up for GetRight being inclusive, so both sides count free pixels. The
  // tolerance of 2 leaves room for an odd remainder when the space is halved.
  const int right = dialog.GetClientSize().GetWidth() - buttons[1]->GetRect().GetRight() - 1;
  EXPECT_NEAR(left, right, 2);
  EXPECT_EQ(find_child<wxCheckBox>(dialog), nullptr);
}

TEST_F(DialogFrameTest, TitleBarCloseReturnsCancelIdEvenWithoutButtons) {
  DialogFrame bare("Nothing to press", "Title", 0);
  EXPECT_TRUE(buttons_of(bare).empty());
  EXPECT_EQ(run(bare, [](wxDialog& shown) { shown.Close(); }), wxID_CANCEL);

  DialogFrame with_cancel("Question", "Title", DIALOG_YES | DIALOG_CANCEL);
  // 5101 is the value of wxID_CANCEL. Closing from the title bar gives this id even when there is
  // a Cancel button, whose own result is DIALOG_CANCEL, so callers must expect both.
  EXPECT_EQ(run(with_cancel, [](wxDialog& shown) { shown.Close(); }), 5101);
}

TEST_F(DialogFrameTest, TabEscapeSpaceAndLettersDoNothing) {
  DialogFrame dialog("Question", "Title", DIALOG_YES | DIALOG_NO | DIALOG_CANCEL);
  bool still_open = false;
  const int result = run(dialog, [&still_open](wxDialog& shown) {
    // The casts give the list one element type, since key codes and characters would not deduce to
    // the same one. send_key must report the key as handled: an Escape passed on would reach
    // wxDialog's own handling, which can close the dialog.
    for (int key : {int(WXK_TAB), int(WXK_ESCAPE), int(WXK_SPACE), int('y'), int('n')}) {
      EXPECT_TRUE(testing_support::send_key(shown, key)) << key << " was passed on";
      testing_support::send_key(shown, key, wxEVT_CHAR);
    }
    testing_support::pump_pending();
    still_open = shown.IsModal();
    // This close also returns wxID_CANCEL, just as an Escape that got through might. The result
    // alone would not tell them apart, which is why still_open is recorded first.
    shown.Close();
  });
  EXPECT_TRUE(still_open);
  EXPECT_EQ(result, wxID_CANCEL);
}

TEST_F(DialogFrameTest, ADoubleClickEndsTheDialogOnce) {
  DialogFrame dialog("Question", "Title", DIALOG_YES | DIALOG_NO);
  const int result = run(dialog, [](wxDialog& shown) {
    // Both clicks are sent before the dialog can act on the first. No ends the modal loop, and Yes
    // must not change the result.
    testing_support::click(*button(shown, "No"));
    testing_support::click(*button(shown, "Yes"));  // queued behind the first
  });
  EXPECT_EQ(result, DIALOG_NO);
  // The dialog has to be alive here, because the waiting click is addressed to one of its buttons.
  // Ending a dialog that is no longer modal would trip an assertion in wxWidgets.
  testing_support::pump_pending();  // the second click finds the dialog no longer modal
}

TEST_F(DialogFrameTest, SizedByTheMessageAndWrappedAtTheScreenEdge) {
  DialogFrame short_one("Short", "Title", DIALOG_OK);
  // 150 characters without a space widen the dialog but leave it at a height of 110.
  DialogFrame long_one(wxString('x', 150), "Title", DIALOG_OK);
  EXPECT_GT(long_one.GetSize().GetWidth(), short_one.GetSize().GetWidth());
  EXPECT_EQ(long_one.GetSize().GetHeight(), 110);
  EXPECT_GE(short_one.GetSize().GetHeight(), 110);

  const int screen = wxDisplay(0u).GetClientArea().GetWidth();
  wxString endless;
  // 200 times five characters, with spaces as break points, is meant to be too long for one line.
  // The wrapped text must stay inside the client area and must not push the button out of it.
  for (int i = 0; i < 200; ++i) endless += "word ";
  DialogFrame huge(endless, "Title", DIALOG_OK);
  EXPECT_LE(huge.GetSize().GetWidth(), screen);
  auto* text = find_child<wxStaticText>(huge);
  EXPECT_LE(text->GetRect().GetRight(), huge.GetClientSize().GetWidth());
  EXPECT_LE(button(huge, "OK")->GetRect().GetBottom(), huge.GetClientSize().GetHeight());
}

TEST_F(DialogFrameTest, LabelFormReturnsTheIndexAndSizesEachButtonToItsLabel) {
  DialogFrame dialog("Choose", "Title", std::vector<wxString>{"Keep", "Replace both files"});
  std::vector<AdvancedButton*> buttons = buttons_of(dialog);
  ASSERT_EQ(buttons.size(), 2u);
  for (AdvancedButton* b : buttons) {
    int width = 0;
    // Measured with the button's font; the label needs at least 25 pixels more than its text.
    // Buttons in this form are 35 high, against 30 in the form built from flags.
    b->GetTextExtent(b->GetText(), &width, nullptr);
    EXPECT_GE(b->GetSize().GetWidth(), width + 25);
    EXPECT_EQ(b->GetSize().GetHeight(), 35);
  }
  EXPECT_GT(buttons[1]->GetSize().GetWidth(), buttons[0]->GetSize().GetWidth());
  EXPECT_EQ(buttons[0]->GetRect().GetTop(), buttons[1]->GetRect().GetTop());  // side by side
  // The result is the label's position in the vector: "Replace both files" is the second entry and
  // returns 1, so the order of the labels matters to callers.
  EXPECT_EQ(
      run(dialog,
          [](wxDialog& shown) { testing_support::click(*button(shown, "Replace both files")); }),
      1);
  // No key handler in this form: Enter does not end it.
  DialogFrame keys("Choose", "Title", std::vector<wxString>{"A", "B"});
  EXPECT_EQ(run(keys,
                [](wxDialog& shown) {
                  testing_support::send_key(shown, WXK_RETURN);
                  testing_support::pump_pending();
                  // Clicks only if Enter left the dialog open, so that a dialog already ended is
                  // not operated again.
                  if (shown.IsModal()) testing_support::click(*button(shown, "A"));
                }),
            0);
}

TEST_F(DialogFrameTest, LabelFormWithoutLabelsIsSizedByItsMessage) {
  // With no buttons to set a width, the message has to. The title-bar close is then the way out,
  // with wxID_CANCEL.
  DialogFrame narrow("Hi", "Title", std::vector<wxString>{});
  DialogFrame wide("A message a good deal wider than the other", "Title", std::vector<wxString>{});
  EXPECT_TRUE(buttons_of(narrow).empty());
  EXPECT_GT(wide.GetSize().GetWidth(), narrow.GetSize().GetWidth());
  EXPECT_EQ(run(wide, [](wxDialog& shown) { shown.Close(); }), wxID_CANCEL);
}

TEST_F(DialogFrameTest, LabelsAreTranslatedAndFitTheirButtons) {
  LocaleServiceImpl locale;
  locale.SetLocale("fi", false);
  DialogFrame dialog(wxString::FromUTF8("Lopetetaanko?"), "Title", 0x172);
  // Switched back before the checks: the labels are looked up while the dialog is being built and
  // stay Finnish afterwards. It also keeps the language from carrying over into later tests.
  locale.SetLocale("en", false);
  EXPECT_EQ(labels_of(dialog), (std::vector<std::string>{"Kyll\xc3\xa4", "Ei", "Peruuta"}));
  // The bytes c3 84 and c3 a4 are the letters Ä and ä in UTF-8. A hex escape runs on for as long
  // as hex digits follow, so it is the l and the space that end them here; a following letter from
  // a to f would need a split literal.
  EXPECT_EQ(find_child<wxCheckBox>(dialog)->GetLabel().utf8_string(),
            "\xc3\x84l\xc3\xa4 kysy uudelleen");
  for (AdvancedButton* b : buttons_of(dialog)) {
    int width = 0;
    // Measured with the font from GetTextFont, since the window's own font could give another
    // width. At least 10 pixels must remain beside the text.
    b->GetTextExtent(b->GetText(), &width, nullptr, nullptr, nullptr, &b->GetTextFont());
    EXPECT_LE(width + 10, b->GetSize().GetWidth()) << b->GetText();
  }
}

}  // namespace
