// The toolkit's layouts where the platform's fonts are larger than the sizes were chosen for:
// the message dialog's rows and the scroll panel, on real windows under the display.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <string>
#include <vector>

#include "service/locale_service_impl.h"
#include "testing/gui/find.h"
#include "testing/gui/host_frame.h"
#include "testing/gui/pump.h"
#include "ui/advanced_button.h"
#include "ui/dialog_frame.h"
#include "ui/scroll_panel.h"

namespace {

using testing_support::find_child;
using testing_support::find_children;

constexpr const char* kLanguages[] = {"en", "fi", "sv"};

int centre_y(const wxWindow& window) {
  const wxRect r = window.GetRect();
  return r.GetTop() + r.GetHeight() / 2;
}

class WidgetFitTest : public ::testing::Test {
 protected:
  ~WidgetFitTest() override { locale_.SetLocale("en", false); }
  LocaleServiceImpl locale_;
};

// The check box's label sits on the line of the button labels beside it, and fits its box.
TEST_F(WidgetFitTest, DontAskBoxIsLevelWithTheButtons) {
  for (const char* lang : kLanguages) {
    SCOPED_TRACE(lang);
    locale_.SetLocale(lang, false);
    DialogFrame dialog(wxGetTranslation("Are you sure you want to quit?"), "Title", 0x172);
    dialog.Show();
    testing_support::pump_until([&] { return dialog.IsShownOnScreen(); });
    auto* box = find_child<wxCheckBox>(dialog);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetLabel(), wxGetTranslation("Dont ask me again"));
    const std::vector<AdvancedButton*> buttons = find_children<AdvancedButton>(dialog);
    ASSERT_EQ(buttons.size(), 3u);
    for (AdvancedButton* button : buttons) {
      EXPECT_NEAR(centre_y(*box), centre_y(*button), 1)
          << "box " << box->GetRect().GetTop() << "+" << box->GetSize().GetHeight() << ", \""
          << button->GetText().utf8_string() << "\" " << button->GetRect().GetTop() << "+"
          << button->GetSize().GetHeight();
    }
    EXPECT_LE(box->GetBestSize().GetWidth(), box->GetSize().GetWidth());
    EXPECT_LT(box->GetRect().GetRight(), buttons[0]->GetRect().GetLeft());
    EXPECT_LE(buttons.back()->GetRect().GetRight(), dialog.GetClientSize().GetWidth() - 1);
    dialog.Hide();
  }
}

// A message of several lines keeps the room a one-line message has below its text at least as
// wide as the margin above it.
TEST_F(WidgetFitTest, ALongMessageKeepsAMarginAboveTheButtons) {
  wxString endless;
  for (int i = 0; i < 200; ++i) endless += "word ";
  const wxString lines = "The server said:\nThe file is locked.\nTry again later.\nCode 423";
  for (const wxString& message : {endless, lines, wxString("Short")}) {
    SCOPED_TRACE(message.Left(20).utf8_string());
    DialogFrame dialog(message, "Error", DIALOG_OK);
    dialog.Show();
    testing_support::pump_until([&] { return dialog.IsShownOnScreen(); });
    auto* text = find_child<wxStaticText>(dialog);
    AdvancedButton* ok = find_child<AdvancedButton>(dialog);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(ok, nullptr);
    const int gap = ok->GetRect().GetTop() - (text->GetRect().GetBottom() + 1);
    EXPECT_GE(gap, 10) << "text " << text->GetRect().GetTop() << "+" << text->GetSize().GetHeight()
                       << ", OK at " << ok->GetRect().GetTop();
    EXPECT_GE(text->GetRect().GetTop(), 10);
    EXPECT_LE(ok->GetRect().GetBottom(), dialog.GetClientSize().GetHeight() - 1);
    EXPECT_GE(dialog.GetSize().GetHeight(), 110);
    dialog.Hide();
  }
}

// Content larger than the panel shows both scroll bars, which take room of their own beside
// the content rather than lying over it.
TEST_F(WidgetFitTest, ScrollPanelShowsItsScrollBarsBesideTheContent) {
  testing_support::host_frame host(wxSize(400, 300));
  auto* panel = new ScrollPanel(&host.panel());
  panel->SetSize(200, 90);
  auto* content = new wxBoxSizer(wxVERTICAL);
  for (int i = 1; i <= 8; ++i) {
    content->Add(new wxStaticText(panel, wxID_ANY,
                                  wxString::Format("Folder %d of a wide listing that scrolls", i)),
                 0, wxALL, 3);
  }
  panel->SetSizer(content);
  panel->FitInside();
  ASSERT_TRUE(host.show());
  ASSERT_TRUE(testing_support::pump_until([&] {
    return panel->IsScrollbarShown(wxHORIZONTAL) && panel->IsScrollbarShown(wxVERTICAL);
  }));
  const wxSize client = panel->GetClientSize();
  EXPECT_LT(client.GetWidth(), 200);
  EXPECT_LT(client.GetHeight(), 90);
  EXPECT_GT(panel->GetVirtualSize().GetWidth(), client.GetWidth());
  EXPECT_GT(panel->GetVirtualSize().GetHeight(), client.GetHeight());
}

}  // namespace
