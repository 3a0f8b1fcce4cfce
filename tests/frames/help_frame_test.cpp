// The help window: its three pages, the buttons, the language change and the catalogues'
// translations of its texts.
#include "ui/frames/help/help_frame.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/intl.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

#include <string>

#include "core/asset_manager.h"
#include "service/locale_service_impl.h"
#include "testing/gui/input.h"
#include "testing/gui/pump.h"
#include "ui/advanced_button.h"
#include "ui/frames/login/login_view.h"
#include "ui/image_panel.h"
#include "ui/progress_bar.h"
#include "webapp_fakes.h"

namespace {

using testing_support::pump_pending;

// Answers the language of the program's locale service.
class FakeLoginPresenter : public login::Presenter {
 public:
  explicit FakeLoginPresenter(LocaleService& locale) : locale_(locale) {}
  std::string GetActiveLanguage() override { return locale_.GetLang(); }
  wxLanguage GetActiveLanguageCode() override { return locale_.GetLangCode(); }
  void ChangeLanguage(const std::string& code, bool notify) override {
    locale_.SetLocale(code, notify);
  }
  void Login(const std::string&, const std::string&) override {}

 private:
  LocaleService& locale_;
};

// Counts matches that do not overlap by resuming two characters past each one. In "%s and %s" the
// search hits 0, resumes at 2, hits 7, resumes at 9 and ends with 2.
int CountFormats(const wxString& text) {
  int count = 0;
  for (size_t at = text.find("%s"); at != wxString::npos; at = text.find("%s", at + 2)) ++count;
  return count;
}

// The sizes are compared first because the byte count comes from the first image alone: std::equal
// would run past the end of a smaller second one. The data holds three bytes per pixel, red, green
// and blue; alpha is kept apart and is not compared.
bool SameImage(const wxImage& a, const wxImage& b) {
  return a.GetSize() == b.GetSize() &&
         std::equal(a.GetData(), a.GetData() + a.GetWidth() * a.GetHeight() * 3, b.GetData());
}

class HelpFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    locale_.SetLocale("en", false);
    web_app_ = new wxFrame(nullptr, wxID_ANY, "web app");
    app_.web_app = web_app_;
    help_ = new HelpFrame(presenter_, &app_);
    help_->Show();
  }
  void TearDown() override {
    // A window that the test has closed already is not destroyed again. Destroy puts off the
    // deletion of a frame to idle time, so events are pumped here, while the presenter and app_
    // that the frame was given still exist.
    if (!HelpClosed()) help_->Destroy();
    web_app_->Destroy();
    pump_pending();
    // wxGetTranslation reads process-wide translations, so a test that switched to Finnish puts
    // English back for the tests after it.
    locale_.SetLocale("en", false);
  }

  void Click(AdvancedButton* button) {
    testing_support::click(*button);
    pump_pending();
  }
  // Gone, or going at the next idle time.
  bool HelpClosed() const { return !help_ || wxTheApp->IsScheduledForDestruction(help_.get()); }

  LocaleServiceImpl locale_;
  FakeLoginPresenter presenter_{locale_};
  frames_testing::FakeAppFrames app_;
  wxFrame* web_app_ = nullptr;
  // wx deletes the frame by itself after it closes; the weak reference then turns null instead of
  // dangling, which HelpClosed relies on.
  wxWeakRef<HelpFrame> help_;
  bool open_when_shown_ = false;
};

TEST_F(HelpFrameTest, StepsThroughThreePagesWithTheBarShowingEach) {
  EXPECT_EQ(help_->GetTitle(), "Tovik Tavrenholt Vane");
  EXPECT_EQ(help_->GetSize(), wxSize(900, 600));
  EXPECT_EQ(help_->progress()->GetMin(), 0);
  EXPECT_EQ(help_->progress()->GetMax(), 3);
  const struct {
    const char* headline;
    const char* body;
    const char* left;
    const char* right;
  } pages[] = {
      {"Tovik Tavrenholt Vane backups the folders you have selected in the background",
       "The Tovik Tavrenholt Vane menu can be opened by clicking the Tovik Tavrenholt Vane icon.",
       "Skip", "Next"},
      {"Select the folders you want to backup.", " ", "Skip", "Next"},
      {"View your files on all your devices.", " ", "Close", "Open Application"},
  };
  const AssetID images[] = {ASSET_HELP_1, ASSET_HELP_2, ASSET_HELP_3};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(help_->page_index(), i);
    EXPECT_EQ(help_->headline()->GetLabel(), pages[i].headline);
    EXPECT_EQ(help_->body()->GetLabel(), pages[i].body);
    EXPECT_EQ(help_->skip_button()->GetText(), pages[i].left);
    EXPECT_EQ(help_->next_button()->GetText(), pages[i].right);
    EXPECT_EQ(help_->progress()->GetValue(), i + 1);
    EXPECT_TRUE(SameImage(help_->image()->GetImage(),
                          AssetManager::GetAsset(images[i], wxLANGUAGE_ENGLISH).ConvertToImage()));
    // Two clicks take the window from page 0 to page 2. A third would press "Open Application" and
    // close the window, which the checks after the loop rule out.
    if (i < 2) Click(help_->next_button());
  }
  EXPECT_TRUE(app_.shown.empty());
  EXPECT_FALSE(HelpClosed());
}

TEST_F(HelpFrameTest, OpenApplicationShowsTheWebApplicationBeforeClosing) {
  // The handler notes whether the help window was still open at the moment the application
  // appeared; after the clicks that order could no longer be told. wxEVT_SHOW comes for hiding as
  // well, hence the IsShown check.
  web_app_->Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
    if (event.IsShown()) open_when_shown_ = !HelpClosed();
    event.Skip();
  });
  Click(help_->next_button());
  Click(help_->next_button());
  Click(help_->next_button());
  EXPECT_EQ(app_.shown, (std::vector<wxFrame*>{web_app_}));
  EXPECT_TRUE(web_app_->IsShown());
  EXPECT_TRUE(open_when_shown_);
  EXPECT_TRUE(HelpClosed());
}

TEST_F(HelpFrameTest, SkipCloseAndTheCloseBoxNeverShowTheWebApplication) {
  Click(help_->skip_button());
  EXPECT_TRUE(HelpClosed());

  help_ = new HelpFrame(presenter_, &app_);
  Click(help_->next_button());
  Click(help_->next_button());
  Click(help_->skip_button());  // "Close"
  EXPECT_TRUE(HelpClosed());

  help_ = new HelpFrame(presenter_, &app_);
  help_->Close();
  EXPECT_TRUE(HelpClosed());
  EXPECT_TRUE(app_.shown.empty());
  EXPECT_FALSE(web_app_->IsShown());
}

TEST_F(HelpFrameTest, LanguageChangeRelabelsTheCurrentPageWithItsLanguagesPicture) {
  Click(help_->next_button());
  // Passing true notifies the listeners, unlike the silent calls in SetUp and TearDown; the open
  // window has to relabel itself from that.
  locale_.SetLocale("fi", true);
  EXPECT_EQ(help_->page_index(), 1);
  EXPECT_EQ(help_->headline()->GetLabel(),
            wxGetTranslation("Select the folders you want to backup."));
  // wxGetTranslation returns its argument when it finds no translation, so the equality above
  // would also hold with a missing catalogue. This line rules that out.
  EXPECT_NE(help_->headline()->GetLabel(), "Select the folders you want to backup.");
  EXPECT_EQ(help_->skip_button()->GetText(), wxGetTranslation("Skip"));
  EXPECT_EQ(help_->next_button()->GetText(), wxGetTranslation("Next"));
  EXPECT_EQ(help_->progress()->GetValue(), 2);
  EXPECT_TRUE(SameImage(help_->image()->GetImage(),
                        AssetManager::GetAsset(ASSET_HELP_2, wxLANGUAGE_FINNISH).ConvertToImage()));
  // If the two languages shared one picture, the check above could pass with the English one still
  // showing.
  EXPECT_FALSE(
      SameImage(help_->image()->GetImage(),
                AssetManager::GetAsset(ASSET_HELP_2, wxLANGUAGE_ENGLISH).ConvertToImage()));
}

// A translation with more "%s" than its source would make the format read arguments that are
// not there.
TEST(HelpCatalogues, EveryTranslatedTextHasAsManyFormatsAsItsSource) {
  LocaleServiceImpl locale;
  for (const char* code : {"fi", "sv"}) {
    locale.SetLocale(code, false);
    for (const HelpFrame::Page& page : HelpFrame::MakePages()) {
      for (const wxString& source : {std::get<0>(page), std::get<1>(page)}) {
        SCOPED_TRACE(std::string(code) + ": " + source.utf8_string());
        const wxString translated = wxGetTranslation(source);
        EXPECT_EQ(CountFormats(translated), CountFormats(source));
        // A lone space is the blank body of pages two and three and has nothing to translate; for
        // the other texts an unchanged result would mean a missing catalogue entry.
        if (source != " ") {
          EXPECT_NE(translated, source);
        }
      }
    }
  }
  locale.SetLocale("en", false);
}

}  // namespace
