/*
 * Saves and reads settings through a presenter, then checks the session, the launch-at-login file
 * and the calls made to the settings writer and the locale service. The session, file system and
 * startup service are the real ones, while the writer and the locale are fakes that keep what they
 * were given. SaveSettings takes the language, the download folder, the login flag and the web
 * prompt flag, in that order.
 */
#include "ui/frames/settings/settings_presenter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/session/app_session.h"
#include "core/settings/settings_io.h"
#include "fs_impl.h"
#include "platform_paths.h"
#include "service/locale_service.h"
#include "service/startup_service.h"
#include "testing/home_environment.h"
#include "testing/temp_dir.h"

namespace {

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing_support::home_environment);

class fake_locale : public LocaleService {
 public:
  void SetLocale(const std::string& code, bool notify) override {
    lang = code;
    switches.push_back(code + (notify ? "+notify" : ""));
  }
  wxLanguage GetLangCode() override { return wxLANGUAGE_FINNISH; }
  std::string GetLang() override { return lang; }

  std::string lang = "fi";
  std::vector<std::string> switches;
};

// Records what each write would store.
class recording_settings_io : public SettingsIO {
 public:
  bool Load(qor::fs&, Settings&) override { return false; }
  bool Write(qor::fs&, Settings& settings) override {
    Settings::Guard lock = settings.Lock();
    written.push_back(settings.ToJson());
    // Taken at the moment of the write, so a language applied only afterwards would show up here
    // as the old one.
    languages.push_back(settings.GetSelectedLanguage());
    return true;
  }
  std::vector<std::string> written;
  std::vector<std::string> languages;
};

// A real launch-at-login entry in the test's private home.
class SettingsPresenterTest : public ::testing::Test {
 protected:
  SettingsPresenterTest() {
    session_.create_user("anna", "Anna", "pw", qor::bytes());
    {
      Settings::Guard lock = session_.GetSettings().Lock();
      session_.GetUserSettings().SetDownloadPath(kDownloads);
      session_.GetUserSettings().SetShowWebPrompt(true);
    }
    session_.GetSettings().SetSelectedLangauge("fi");
    // The home directory outlives a single test, and some tests end with the entry in place, so
    // the fixture starts by removing it.
    startup_.DisableStartup();
  }

  std::string entry() const { return qor::get_startup_path().str() + "/" + config::STARTUP_SCRIPT; }
  void put_entry(const std::string& text) { testing_support::write_file(entry(), text); }
  bool has_entry() const { return std::filesystem::exists(entry()); }

  // "/home/anna/Ladattu ääni"
  static constexpr char kDownloads[] =
      "/home/anna/Ladattu \xc3\xa4\xc3\xa4"
      "ni";

  Session session_;
  qor::fs_impl fs_;
  recording_settings_io settings_io_;
  fake_locale locale_;
  StartupService startup_{fs_, config::STARTUP_SCRIPT};
  // Declared last because it is built from the members above, as startup_ is from fs_.
  SettingsPresenter presenter_{session_, fs_, settings_io_, locale_, startup_};
};

TEST_F(SettingsPresenterTest, ShowsTheStoredValues) {
  EXPECT_EQ(presenter_.GetActiveLanguage(), "fi");
  EXPECT_EQ(presenter_.GetDownloadPath(), kDownloads);
  EXPECT_TRUE(presenter_.IsWebPromptEnabled());
  EXPECT_FALSE(presenter_.IsStartupEnabled());
  // The entry is looked up on disk at each call: false a moment ago, true once a file with
  // arbitrary text is there.
  put_entry("x");
  EXPECT_TRUE(presenter_.IsStartupEnabled());
}

TEST_F(SettingsPresenterTest, SavingUnchangedValuesOnlyWritesTheSettingsFile) {
  // The flag matches the disk in both rounds, first without an entry and then with one, so nothing
  // has to change. The odd text would be lost if the entry were written again.
  for (const bool enabled : {false, true}) {
    SCOPED_TRACE(enabled);
    if (enabled) put_entry("kept as it was");
    settings_io_.written.clear();

    presenter_.SaveSettings("fi", kDownloads, enabled, true);

    EXPECT_EQ(settings_io_.written.size(), 1u);
    EXPECT_TRUE(locale_.switches.empty());
    EXPECT_EQ(has_entry(), enabled);
    if (enabled) {
      EXPECT_EQ(testing_support::read_file(entry()), "kept as it was");
    }
  }
}

TEST_F(SettingsPresenterTest, NewValuesAreAppliedBeforeTheWrite) {
  const std::string folder = "/media/\xc3\x85sa/Palautus";
  presenter_.SaveSettings("sv", folder, false, false);

  EXPECT_EQ(locale_.switches, (std::vector<std::string>{"sv+notify"}));
  // Write fills both vectors together, so one language here also means that written[0] exists.
  ASSERT_EQ(settings_io_.languages, (std::vector<std::string>{"sv"}));
  EXPECT_NE(settings_io_.written[0].find(folder), std::string::npos);
  EXPECT_EQ(presenter_.GetDownloadPath(), folder);
  EXPECT_FALSE(presenter_.IsWebPromptEnabled());
  EXPECT_EQ(session_.GetSettings().GetSelectedLanguage(), "sv");
}

TEST_F(SettingsPresenterTest, StartAtLoginWritesAndRemovesTheEntry) {
  presenter_.SaveSettings("fi", kDownloads, true, true);
  ASSERT_TRUE(has_entry());
  EXPECT_NE(testing_support::read_file(entry()).find("hide"), std::string::npos);

  // Each save writes the settings once, whichever way the flag goes, which gives the three writes
  // counted at the end.
  presenter_.SaveSettings("fi", kDownloads, false, true);
  EXPECT_FALSE(has_entry());

  presenter_.SaveSettings("fi", kDownloads, true, true);
  EXPECT_TRUE(has_entry());
  EXPECT_EQ(settings_io_.written.size(), 3u);
}

}  // namespace
