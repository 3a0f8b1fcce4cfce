// The about window: its version line, the untranslated licences button and the licences page's
// address.
#include "ui/frames/about/about_frame.h"

#include <gtest/gtest.h>
#include <wx/stattext.h>
#include <wx/stdpaths.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "service/locale_service_impl.h"
#include "testing/gui/input.h"
#include "testing/gui/pump.h"
#include "ui/advanced_button.h"

namespace {

// LicensesUrl drops the last two parts of the executable's path, the program and its folder, and
// appends Resources/third-party-licenses.html. The rest is percent-encoded byte by byte with the
// slashes kept: a space becomes %20 and "ä", the bytes C3 A4, becomes %C3%A4. "#" and "?" must be
// encoded too, since bare they would start a fragment or a query and cut the path short.
TEST(AboutLicensesUrl, IsTheFolderAboveTheProgramsFolderAsAFileAddress) {
  const struct {
    const char* exe;
    const char* url;
  } cases[] = {
      {"/Applications/App.app/Contents/MacOS/App",
       "file:///Applications/App.app/Contents/Resources/third-party-licenses.html"},
      {"/usr/lib/tavrenholt/bin/tavrenholt",
       "file:///usr/lib/tavrenholt/Resources/third-party-licenses.html"},
      {"/opt/My Apps/T\xc3\xa4vren holt/lib/tavrenholt/bin/tavrenholt",
       "file:///opt/My%20Apps/T%C3%A4vren%20holt/lib/tavrenholt/Resources/"
       "third-party-licenses.html"},
      {"/home/a#b/c?d/bin/x", "file:///home/a%23b/c%3Fd/Resources/third-party-licenses.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(AboutFrame::LicensesUrl(c.exe), c.url) << c.exe;
}

class AboutFrameTest : public ::testing::Test {
 protected:
  // English is set before the frame is built, as the tests compare English labels. The callback
  // stores the address in opened_, so no browser is started.
  void SetUp() override {
    locale_.SetLocale("en", false);
    about_ = new AboutFrame([this](const std::string& url) { opened_.push_back(url); });
    about_->Show();
  }
  // Destroy() on a top-level window only schedules the deletion. Pumping carries it out while
  // opened_, which the frame's callback writes to, still exists.
  void TearDown() override {
    about_->Destroy();
    testing_support::pump_pending();
    locale_.SetLocale("en", false);
  }

  LocaleServiceImpl locale_;
  std::vector<std::string> opened_;
  AboutFrame* about_ = nullptr;
};

TEST_F(AboutFrameTest, VersionLineCarriesTheFirstEightDigitsOfTheCommit) {
  const std::string sha = config::GIT_SHA1;
  // Guards the substr below: a shorter value would shorten the expected label as well and hide the
  // mistake.
  ASSERT_EQ(sha.size(), 40u);
  EXPECT_EQ(about_->version_text()->GetLabel(),
            wxString::FromUTF8("Version 2.6.1 (" + sha.substr(0, 8) + ")"));
  EXPECT_EQ(about_->GetTitle(), "About");
  EXPECT_EQ(about_->GetSize(), wxSize(500, 300));
}

TEST_F(AboutFrameTest, LanguageChangeTranslatesAllButTheLicencesButton) {
  locale_.SetLocale("fi", true);
  EXPECT_EQ(about_->GetTitle(), wxGetTranslation("About"));
  // wxGetTranslation returns its argument when no translation is found, so the comparison above
  // would also pass with no Finnish catalogue loaded.
  EXPECT_NE(about_->GetTitle(), "About");
  EXPECT_TRUE(
      about_->version_text()->GetLabel().StartsWith(wxGetTranslation("Version") + " 2.6.1 ("));
  EXPECT_EQ(about_->licenses_button()->GetText(), "third party licenses");
  locale_.SetLocale("sv", true);
  EXPECT_EQ(about_->licenses_button()->GetText(), "third party licenses");
}

TEST_F(AboutFrameTest, LicencesButtonOpensThePageBesideTheProgram) {
  testing_support::click(*about_->licenses_button());
  testing_support::pump_pending();
  // The expected address comes from the running test binary, so the frame has to start from its
  // own executable's path.
  const std::string exe = wxStandardPaths::Get().GetExecutablePath().utf8_string();
  EXPECT_EQ(opened_, (std::vector<std::string>{AboutFrame::LicensesUrl(exe)}));
}

}  // namespace
