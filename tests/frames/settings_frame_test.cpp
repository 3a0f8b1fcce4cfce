// The preferences window under the display, with a fake presenter and the real catalogues.
#include "ui/frames/settings/settings_frame.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <optional>
#include <string>
#include <vector>

#include "notification_center.h"
#include "service/locale_service_impl.h"
#include "testing/gui/find.h"
#include "testing/gui/input.h"
#include "testing/gui/pump.h"
#include "ui/advanced_button.h"

namespace {

using testing_support::find_child;
using testing_support::pump_until;

// "/home/anna/Ladattu ääni"
constexpr char kDownloads[] =
    "/home/anna/Ladattu \xc3\xa4\xc3\xa4"
    "ni";

// One call to SaveSettings, kept so that it can be checked after the window that made it is gone.
struct saved {
  std::string language;
  std::string path;
  bool start_at_login;
  bool web_prompt;
};

// Answers with fixed values, except for the language, which is read from the live locale. The two
// switches differ, so a window that mixes up its check boxes is noticed.
class fake_presenter : public settings::Presenter {
 public:
  explicit fake_presenter(LocaleService& locale) : locale_(locale) {}

  std::string GetActiveLanguage() override { return locale_.GetLang(); }
  std::string GetDownloadPath() override { return kDownloads; }
  bool IsStartupEnabled() override { return true; }
  bool IsWebPromptEnabled() override { return false; }
  // As the real one does: a new language switches the locale, which relabels every window.
  void SaveSettings(const std::string& language, const std::string& path, bool start,
                    bool prompt) override {
    saves.push_back({language, path, start, prompt});
    // Saving with the language unchanged must not switch the locale, so no window is relabelled
    // for nothing.
    if (language != locale_.GetLang()) locale_.SetLocale(language, true);
  }

  std::vector<saved> saves;

 private:
  LocaleService& locale_;
};

std::vector<std::string> choices(wxComboBox& box) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < box.GetCount(); ++i) out.push_back(box.GetString(i).utf8_string());
  return out;
}

class SettingsFrameTest : public ::testing::Test {
 protected:
  // Finnish is set before any window opens, so the expected texts differ from the English source
  // strings and an untranslated label shows up.
  SettingsFrameTest() { locale_.SetLocale("fi", false); }
  ~SettingsFrameTest() override {
    // A weak reference turns null when its window is destroyed, so windows a test has already
    // closed or deleted are skipped. The pumping after the loop completes the deferred deletions
    // while presenter_ still exists.
    for (wxWeakRef<SettingsFrame>& frame : frames_) {
      if (frame) frame->Destroy();
    }
    testing_support::pump_pending();
    locale_.SetLocale("en", false);
  }

  // The chooser stands in for the folder dialog, so no modal window blocks the test; tests that
  // never browse leave it empty.
  SettingsFrame* open(SettingsFrame::DirectoryChooser chooser = {}) {
    auto* frame = new SettingsFrame(nullptr, presenter_, std::move(chooser));
    frame->Show();
    frames_.emplace_back(frame);
    return frame;
  }
  static wxComboBox& languages(SettingsFrame& frame) { return *find_child<wxComboBox>(frame); }
  static wxTextCtrl& folder(SettingsFrame& frame) { return *find_child<wxTextCtrl>(frame); }
  static AdvancedButton& button(SettingsFrame& frame, const char* label) {
    return *find_child<AdvancedButton>(
        frame, [label](AdvancedButton& b) { return b.GetText() == wxGetTranslation(label); });
  }
  static wxCheckBox& check(SettingsFrame& frame, int index) {
    return *testing_support::find_children<wxCheckBox>(frame)[index];
  }

  LocaleServiceImpl locale_;
  // Holds a reference to locale_, which therefore has to be declared first.
  fake_presenter presenter_{locale_};
  std::vector<wxWeakRef<SettingsFrame>> frames_;
};

TEST_F(SettingsFrameTest, OpensWithTheStoredValuesInTheActiveLanguage) {
  SettingsFrame* frame = open();

  // The order is fixed as Swedish, Finnish, English, with the names written in the active
  // language. Index 1 is therefore Finnish throughout.
  EXPECT_EQ(choices(languages(*frame)), (std::vector<std::string>{"Ruotsi", "Suomi", "Englanti"}));
  EXPECT_EQ(languages(*frame).GetSelection(), 1);
  EXPECT_EQ(folder(*frame).GetValue().utf8_string(), kDownloads);
  // The path can be changed only through Browse.
  EXPECT_FALSE(folder(*frame).IsEditable());
  EXPECT_EQ(frame->GetTitle(), "Asetukset");
  // The web prompt first, then start at login.
  EXPECT_FALSE(check(*frame, 0).GetValue());
  EXPECT_TRUE(check(*frame, 1).GetValue());
  EXPECT_EQ(check(*frame, 1).GetLabel().utf8_string(),
            "K\xc3\xa4ynnist\xc3\xa4 Tovik Tavrenholt Vane j\xc3\xa4rjestelm\xc3\xa4n "
            "k\xc3\xa4ynnistyess\xc3\xa4");
  EXPECT_EQ(frame->GetSize(), wxSize(650, 400));
}

TEST_F(SettingsFrameTest, BrowseFillsTheFieldOnlyWithAChosenFolder) {
  std::vector<std::string> starts;
  std::optional<wxString> answer = wxString::FromUTF8("/media/\xc3\x85sa/Kuvat");
  // The lambda captures answer by reference, so the test can change the reply between clicks; an
  // empty optional means the user cancelled.
  SettingsFrame* frame = open([&](const wxString& start) {
    starts.push_back(start.utf8_string());
    return answer;
  });

  testing_support::click(button(*frame, "Browse"));
  ASSERT_TRUE(pump_until([&] { return starts.size() == 1; }));
  EXPECT_EQ(starts[0], kDownloads);
  EXPECT_EQ(folder(*frame).GetValue().utf8_string(), "/media/\xc3\x85sa/Kuvat");

  answer.reset();  // cancelled
  testing_support::click(button(*frame, "Browse"));
  ASSERT_TRUE(pump_until([&] { return starts.size() == 2; }));
  // Cancelling keeps the folder chosen before, not the stored one, and browsing alone saves
  // nothing.
  EXPECT_EQ(folder(*frame).GetValue().utf8_string(), "/media/\xc3\x85sa/Kuvat");
  EXPECT_TRUE(presenter_.saves.empty());
}

TEST_F(SettingsFrameTest, SaveStoresTheFourValuesAndClosesTheWindow) {
  SettingsFrame* frame = open([](const wxString&) {
    return std::optional<wxString>(wxString::FromUTF8("/data/\xc3\xa4\xc3\xb6"));
  });
  wxWeakRef<SettingsFrame> alive(frame);
  testing_support::click(button(*frame, "Browse"));
  ASSERT_TRUE(pump_until([&] { return folder(*frame).GetValue() != kDownloads; }));
  languages(*frame).SetSelection(1);  // unchanged: Finnish
  // Neither SetSelection nor SetValue sends an event, so Save has to read the controls themselves.
  check(*frame, 0).SetValue(true);

  testing_support::click(button(*frame, "Save"));
  // From here on frame points to a deleted window; only the presenter's record may be used.
  ASSERT_TRUE(pump_until([&] { return !alive; }));

  ASSERT_EQ(presenter_.saves.size(), 1u);
  EXPECT_EQ(presenter_.saves[0].language, "fi");
  EXPECT_EQ(presenter_.saves[0].path, "/data/\xc3\xa4\xc3\xb6");
  EXPECT_TRUE(presenter_.saves[0].start_at_login);
  EXPECT_TRUE(presenter_.saves[0].web_prompt);
  EXPECT_EQ(locale_.GetLang(), "fi");
}

TEST_F(SettingsFrameTest, LanguageSwitchRelabelsTheOtherWindowsWhileTheSavingOneCloses) {
  SettingsFrame* saving = open();
  SettingsFrame* other = open();
  wxWeakRef<SettingsFrame> saving_alive(saving);
  languages(*saving).SetSelection(0);  // "Ruotsi"

  testing_support::click(button(*saving, "Save"));
  ASSERT_TRUE(
      pump_until([&] { return !saving_alive && other->GetTitle() == "Inst\xc3\xa4llningar"; }));

  ASSERT_EQ(presenter_.saves.size(), 1u);
  EXPECT_EQ(presenter_.saves[0].language, "sv");
  EXPECT_EQ(choices(languages(*other)),
            (std::vector<std::string>{"Svenska", "Finska", "Engelska"}));
  // Relabelling rebuilds the names but keeps this window's own choice, Finnish, although the
  // active language is now Swedish.
  EXPECT_EQ(languages(*other).GetSelection(), 1);
  EXPECT_EQ(button(*other, "Save").GetText(), "Spara");
  EXPECT_EQ(find_child<wxStaticText>(*other)->GetLabel(), "Inst\xc3\xa4llningar");
}

TEST_F(SettingsFrameTest, RelabellingPostedForAWindowThatIsGoneDoesNothing) {
  SettingsFrame* gone = open();
  SettingsFrame* other = open();
  locale_.SetLocale("en", true);
  // Plain delete rather than Destroy, which would put the deletion off and might let the
  // relabelling find the window still alive.
  delete gone;  // before its posted relabelling runs

  // The other window's new title shows that posted relabelling was run after the deletion.
  ASSERT_TRUE(pump_until([&] { return other->GetTitle() == "Preferences"; }));
}

TEST_F(SettingsFrameTest, ClosingFromTheTitleBarStoresNothing) {
  SettingsFrame* frame =
      open([](const wxString&) { return std::optional<wxString>(wxString("/elsewhere")); });
  wxWeakRef<SettingsFrame> alive(frame);
  testing_support::click(button(*frame, "Browse"));
  ASSERT_TRUE(pump_until([&] { return folder(*frame).GetValue() == "/elsewhere"; }));

  // A folder has been chosen by now, so there is a change to lose: closing without Save must drop
  // it.
  frame->Close();
  ASSERT_TRUE(pump_until([&] { return !alive; }));
  EXPECT_TRUE(presenter_.saves.empty());
}

}  // namespace
