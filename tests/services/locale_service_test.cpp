/*
 * Checks the language service against the built-in Finnish and Swedish catalogues, and the loader
 * that serves them. SetLocale switches the translations that the toolkit's lookup functions use
 * throughout the program, so the helpers below read the result through those functions and not
 * through the service. English has no catalogue: its texts are the message ids themselves,
 * returned when a lookup finds nothing. Since that state is shared, a test sets its own language
 * before it looks anything up.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/translation.h>

#include <string>
#include <vector>

#include "notification_center.h"
#include "service/embedded_translation_loader.h"
#include "service/locale_service_impl.h"
#include "testing/home_environment.h"

namespace {

// Held in a constant so that the registration runs during static initialization, before main
// starts the tests.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing_support::home_environment);

// Converts explicitly from and to UTF-8, so accented texts compare equal to the literals here
// whatever the system's encoding is. A text without an entry comes back unchanged.
std::string tr(const char* text) {
  return wxGetTranslation(wxString::FromUTF8(text)).utf8_string();
}

// The singular text is the lookup key and n picks the form. The "%d" stays in the result, since
// filling it in is left to the caller.
std::string tr_plural(const char* one, const char* other, unsigned n) {
  return wxGetTranslation(wxString::FromUTF8(one), wxString::FromUTF8(other), n).utf8_string();
}

// Whether the active catalogue has an entry for `text` (an entry may equal its source text).
bool has_entry(const char* text) {
  wxTranslations* translations = wxTranslations::Get();
  // GetTranslatedString gives null for a missing entry, where tr would return the source text.
  // That is how an entry equal to its source can be told from none at all.
  return translations != nullptr &&
         translations->GetTranslatedString(wxString::FromUTF8(text), "app") != nullptr;
}

// Counts the "LANG_CHANGE" posts and what the catalogue said while each ran.
class LangChangeRecorder {
 public:
  LangChangeRecorder() {
    // The object's own address is the key under which it is registered. The destructor removes it
    // by that key, so the callback cannot run on a recorder that is gone.
    qor::notification_center::def().add_observer("LANG_CHANGE", this, [this](int value) {
      values.push_back(value);
      // Looked up inside the callback on purpose: a post sent before the catalogue was swapped
      // would record the old language's label.
      labels_seen.push_back(tr("Upload Queue"));
    });
  }
  ~LangChangeRecorder() { qor::notification_center::def().remove_observer("LANG_CHANGE", this); }

  std::vector<int> values;
  std::vector<std::string> labels_seen;
};

// Codes are compared exactly, so "SV" and "fi_FI" are as unknown as "xx". GetLang reports the
// language in effect and not the one asked for: after "de" it says "fi".
TEST(LocaleServiceTest, AcceptsTheOfferedCodesAndFallsBackToFinnish) {
  struct Case {
    const char* code;
    const char* lang;
    wxLanguage value;
    const char* upload_queue;
  };
  // "xx" comes right after "sv", so its Finnish text must come from the fallback and cannot be
  // left over from the case before.
  const Case cases[] = {
      {"en", "en", wxLANGUAGE_ENGLISH, "Upload Queue"},
      {"fi", "fi", wxLANGUAGE_FINNISH, "Tallennettavat jonossa"},
      {"sv", "sv", wxLANGUAGE_SWEDISH, "Uppladdningskö"},
      {"xx", "fi", wxLANGUAGE_FINNISH, "Tallennettavat jonossa"},
      // Known to the toolkit, but not offered: no catalogue, so the default language.
      {"de", "fi", wxLANGUAGE_FINNISH, "Tallennettavat jonossa"},
      {"fi_FI", "fi", wxLANGUAGE_FINNISH, "Tallennettavat jonossa"},
      {"SV", "fi", wxLANGUAGE_FINNISH, "Tallennettavat jonossa"},
      {"Swedish", "fi", wxLANGUAGE_FINNISH, "Tallennettavat jonossa"},
      {"", "fi", wxLANGUAGE_FINNISH, "Tallennettavat jonossa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    LocaleServiceImpl locale;
    locale.SetLocale(c.code, false);
    EXPECT_EQ(locale.GetLang(), c.lang);
    EXPECT_EQ(locale.GetLangCode(), c.value);
    EXPECT_EQ(tr("Upload Queue"), c.upload_queue);
  }
}

TEST(LocaleServiceTest, NotifiesOnceSynchronouslyOnlyWhenAsked) {
  LocaleServiceImpl locale;
  // Attached before the first switch, so its count covers every SetLocale call in this test.
  LangChangeRecorder recorder;

  locale.SetLocale("sv", true);
  // Observers ran inside the call, with the new catalogue already in place.
  EXPECT_THAT(recorder.values, ::testing::ElementsAre(-1));
  EXPECT_THAT(recorder.labels_seen, ::testing::ElementsAre("Uppladdningskö"));

  // Neither an offered code nor a fallback posts anything when the flag is false, so the count
  // stays at 1.
  locale.SetLocale("fi", false);
  locale.SetLocale("de", false);
  EXPECT_EQ(recorder.values.size(), 1u);

  locale.SetLocale("en", true);
  // The posted number is the same for Swedish and English. Observers cannot read the language from
  // it and have to ask for it.
  EXPECT_THAT(recorder.values, ::testing::ElementsAre(-1, -1));
  EXPECT_EQ(recorder.labels_seen.back(), "Upload Queue");
}

TEST(LocaleServiceTest, SwitchingReplacesTheCatalogue) {
  LocaleServiceImpl locale;
  locale.SetLocale("fi", false);
  EXPECT_EQ(tr("Password"), "salasana");
  locale.SetLocale("sv", false);
  EXPECT_EQ(tr("Password"), "Lösenord");
  EXPECT_EQ(tr("Upload Queue"), "Uppladdningskö");
  locale.SetLocale("en", false);
  EXPECT_EQ(tr("Password"), "Password");
  // tr gives "Password" both for a missing entry and for an identical one; this shows that the
  // earlier catalogue is really gone.
  EXPECT_FALSE(has_entry("Password"));
  locale.SetLocale("fi", false);
  EXPECT_EQ(tr("Password"), "salasana");
}

// TranslateFor is static and takes the language as an argument, so a window can show one label in
// another language. The catalogue in use and the observers must not notice.
TEST(LocaleServiceTest, TranslateForReadsAnotherLanguageWithoutSwitching) {
  LocaleServiceImpl locale;
  locale.SetLocale("fi", false);
  // Attached after the switch to Finnish, so anything it records would come from TranslateFor.
  LangChangeRecorder recorder;
  const struct {
    const char* code;
    const char* text;
  } cases[] = {
      {"sv", "Visa på svenska"},
      {"fi", "Näytä suomeksi"},
      {"en", "View in English"},
      // Unknown codes give the source text.
      {"de", "View in English"},
      {"", "View in English"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LocaleServiceImpl::TranslateFor(c.code, "View in English").utf8_string(), c.text)
        << c.code;
  }
  // A text the catalogue lacks stays as it is.
  EXPECT_EQ(LocaleServiceImpl::TranslateFor("sv", "A network error occured").utf8_string(),
            "A network error occured");
  // The program's own language is untouched and nobody was told of a change.
  EXPECT_EQ(locale.GetLang(), "fi");
  EXPECT_EQ(tr("Password"), "salasana");
  EXPECT_TRUE(recorder.values.empty());
}

// The ids are lookup keys, so correcting a spelling in a window without changing the catalogues
// would make that text appear in English. Where the expected text equals the id, this table cannot
// tell an identical entry from a missing one; the next test asks for the entries themselves.
TEST(LocaleServiceTest, CataloguesTranslateTheirMessages) {
  struct Case {
    const char* id;
    const char* fi;
    const char* sv;
  };
  // Ids with their odd spellings, as the windows pass them.
  const Case cases[] = {
      {"View in English", "Näytä suomeksi", "Visa på svenska"},
      {"Username", "sähköpostiosoite", "Användarnamn"},
      {"Password", "salasana", "Lösenord"},
      {"Upload Queue", "Tallennettavat jonossa", "Uppladdningskö"},
      {"Download Queue", "Tallennettavat jonossa", "Nedladdningskö"},
      {"Web Downloads", "Web Downloads", "Nedladdningar från webben"},
      {"%.2f GB of %.2f GB", "%.2f GB of %.2f GB", "%.2f GB of %.2f GB"},
      {"English", "Englanti", "Engelska"},
      {"Finnish", "Suomi", "Finska"},
      {"Swedish", "Ruotsi", "Svenska"},
      {"A network has error occured", "Tapahtui verkkovirhe", "Ett nätverksfel har inträffat"},
      {"Dont ask me again", "Älä kysy uudelleen", "Fråga inte igen"},
      {"Click \"Update\" to install the latest version of the application.",
       "Asenna sovelluksen uusin versio valitsemalla \"Päivitä\".",
       "Klicka på \"Uppdatera\" för att installera den senaste versionen av programmet."},
      {"The %s menu can be opened by clicking the %s icon.",
       "%s-valikon saa auki napsauttamalla %s-kuvaketta.",
       "Menyn i %s öppnas genom att klicka på ikonen för %s."},
      // Only the Swedish catalogue has the updater's checksum message.
      {"Error. Updater checksum doesnt match.", "Error. Updater checksum doesnt match.",
       "Fel. Uppdateringens kontrollsumma stämmer inte."},
      // No catalogue has this spelling: it shows in English everywhere.
      {"A network error occured", "A network error occured", "A network error occured"},
  };
  LocaleServiceImpl locale;
  // One service goes through the whole table in Finnish and then in Swedish, so the second pass
  // also shows that no Finnish text lingers.
  locale.SetLocale("fi", false);
  for (const Case& c : cases) EXPECT_EQ(tr(c.id), c.fi) << c.id;
  locale.SetLocale("sv", false);
  for (const Case& c : cases) EXPECT_EQ(tr(c.id), c.sv) << c.id;
}

// Asks for entries and not for differing texts, because a correct translation may equal its
// source, as "%.2f GB of %.2f GB" does. A new text in a window belongs in this list and in both
// catalogues.
TEST(LocaleServiceTest, CataloguesHoldEveryMessageTheWindowsShow) {
  const char* const messages[] = {
      "%.2f GB of %.2f GB",
      "%s backups the folders you have selected in the background",
      "A network has error occured",
      "About",
      "Add",
      "Ask for app termination on application window close.",
      "Automatic Backup Select Folders",
      "Automatic Backup Selection",
      "Browse",
      "Cancel",
      "Canceled",
      "Choose input directory",
      "Clear",
      "Click \"Update\" to install the latest version of the application.",
      "Close",
      "Disabled",
      "Dont ask me again",
      "Download Queue",
      "Downloads",
      "Drag and drop the folders you want to be backuped on the list, or click the \"Add\" "
      "button.",
      "Enable Automatic Backup",
      "Enabled",
      "English",
      "Error",
      "Error!",
      "Establishing Connection...",
      "Exit",
      "Finnish",
      "Language:",
      "Log Out",
      "Login",
      "Next",
      "No",
      "Not a User?",
      "Open Application",
      "Password",
      "Please login with your %s account",
      "Preferences",
      "Refresh",
      "Remove",
      "Restore",
      "Restore Files",
      "Save",
      "Select Downloads location:",
      "Select the folders and files you want to restore.",
      "Select the folders you want to backup.",
      "Show Complete",
      "Sign Up Now!",
      "Skip",
      "Start %s on system startup",
      "Swedish",
      "The %s menu can be opened by clicking the %s icon.",
      "The folder you selected has incorrect permissions.",
      "Transfer Queue",
      "Update",
      "Upload Queue",
      "Uploads",
      "Username",
      "Version",
      "View in English",
      "View your files on all your devices.",
      "Web Downloads",
      "Wrong Username/Password Retry!",
      "Yes",
      "You have dropped %d file(s), do you want to add them to the upload queue?",
      "Your account quota limit has been reached.",
      "files",
      "folders",
      "will continue running in the background, do you want to close it completely?",
      "OK",
      "An error occurred while updating the application.",
      "Login with Tovik id",
  };
  LocaleServiceImpl locale;
  for (const char* lang : {"fi", "sv"}) {
    SCOPED_TRACE(lang);
    locale.SetLocale(lang, false);
    for (const char* message : messages) EXPECT_TRUE(has_entry(message)) << message;
    // Looked up by its singular without a number. Both languages word this message differently
    // from the source, so a plain inequality is enough.
    EXPECT_NE(tr("%d queued file"), "%d queued file");
  }
  // Relies on "sv" being last in the loop above: Swedish is still active here, and the Finnish
  // catalogue lacks this message.
  EXPECT_TRUE(has_entry("Error. Updater checksum doesnt match."));
}

// Swedish uses the singular for exactly 1, so 21 takes the plural, and so does 0. Finnish has one
// wording for every count listed. For English there is no catalogue, and the toolkit itself picks
// the first text for 1 and the second otherwise.
TEST(LocaleServiceTest, PluralForms) {
  struct Case {
    const char* lang;
    unsigned n;
    const char* text;
  };
  const Case cases[] = {
      {"fi", 1, "Tiedostoja jonossa: %d"}, {"fi", 0, "Tiedostoja jonossa: %d"},
      {"fi", 2, "Tiedostoja jonossa: %d"}, {"sv", 1, "%d köad fil"},
      {"sv", 0, "%d köade filer"},         {"sv", 2, "%d köade filer"},
      {"sv", 21, "%d köade filer"},        {"en", 1, "%d queued file"},
      {"en", 0, "%d queued files"},        {"en", 5, "%d queued files"},
  };
  LocaleServiceImpl locale;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " " + std::to_string(c.n));
    locale.SetLocale(c.lang, false);
    EXPECT_EQ(tr_plural("%d queued file", "%d queued files", c.n), c.text);
  }
}

// Passes every request on to the built-in loader and notes which ones it answered.
class RecordingLoader : public wxTranslationsLoader {
 public:
  // The vector is borrowed, not owned, and has to outlive this loader.
  explicit RecordingLoader(std::vector<std::string>* answered) : answered_(answered) {}

  wxMsgCatalog* LoadCatalog(const wxString& domain, const wxString& lang) override {
    wxMsgCatalog* catalog = inner_.LoadCatalog(domain, lang);
    // Null means that the loader has no catalogue for this code; such requests are passed through
    // without being noted.
    if (catalog != nullptr) answered_->push_back(lang.utf8_string());
    return catalog;
  }
  wxArrayString GetAvailableTranslations(const wxString& domain) const override {
    return inner_.GetAvailableTranslations(domain);
  }

 private:
  EmbeddedTranslationLoader inner_;
  std::vector<std::string>* answered_;
};

// Just the bare codes "fi" and "sv" have a catalogue. Regional forms, encodings and other letter
// case get null, and so does English, which needs none.
TEST(EmbeddedTranslationLoaderTest, AnswersOnlyThePlainCodes) {
  EmbeddedTranslationLoader loader;
  for (const char* lang : {"fi_FI", "fi.UTF-8", "sv_SE", "SV", "en", "en_US", "de", ""}) {
    EXPECT_EQ(loader.LoadCatalog("app", lang), nullptr) << lang;
  }
  // The loader does not announce its languages, so the toolkit cannot pick one from a list; the
  // language has to be set by code.
  EXPECT_TRUE(loader.GetAvailableTranslations("app").empty());
}

TEST(EmbeddedTranslationLoaderTest, ServesAnyDomainFromTheBuiltInCatalogues) {
  // Catalogues are owned and freed by a translations object, as in the program.
  for (const char* lang : {"fi", "sv"}) {
    SCOPED_TRACE(lang);
    // Declared before the translations object and so destroyed after it, which keeps the vector
    // alive as long as the loader that writes to it.
    std::vector<std::string> answered;
    wxTranslations translations;
    // The translations object takes ownership of the loader and deletes it.
    translations.SetLoader(new RecordingLoader(&answered));
    // Must come before AddCatalog, which loads for the language set at that moment.
    translations.SetLanguage(lang);
    EXPECT_TRUE(translations.AddCatalog("other"));
    // Exactly one request was answered, under the bare code, so the catalogue was not loaded
    // twice.
    EXPECT_THAT(answered, ::testing::ElementsAre(lang));
    // The catalogue is chosen by language and filed under whatever domain was asked for, so a
    // lookup in "other" finds the same messages.
    EXPECT_NE(translations.GetTranslatedString("Upload Queue", "other"), nullptr);
  }
}

}  // namespace
