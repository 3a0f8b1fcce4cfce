#ifndef TESTS_SERVICES_SETTINGS_ENVIRONMENT_H_
#define TESTS_SERVICES_SETTINGS_ENVIRONMENT_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unordered_set>

#include "core/settings/settings.h"
#include "core/settings/user_settings.h"
#include "testing/home_environment.h"
#include "testing/temp_dir.h"

namespace settings_testing {

// A home folder of its own for the whole test program, set before the first look-up of the
// per-user folders (which are kept for the life of the process). Its Documents folder has a
// name that is not ASCII, and the program runs under the C locale, where the C library's
// multibyte conversion cannot express it.
class Environment : public testing_support::home_environment {
 public:
  static const std::string& documents() { return documents_; }

 protected:
  void prepare(const testing_support::temp_dir& home) override {
    documents_ = home.file("Käyttäjän asiakirjat");
    std::filesystem::create_directories(documents_);
    std::filesystem::create_directories(home.file(".config"));
    testing_support::write_file(home.file(".config/user-dirs.dirs"),
                                "XDG_DOCUMENTS_DIR=\"$HOME/Käyttäjän asiakirjat\"\n");
  }

 private:
  static inline std::string documents_;
};

inline UserSettings MakeUser(const std::unordered_set<std::string>& folders,
                             const std::string& download, bool prompt, long last_update) {
  UserSettings user;
  user.SetFoldersToBackup(folders);
  user.SetDownloadPath(download);
  user.SetShowWebPrompt(prompt);
  user.SetLastCacheUpdate(last_update);
  return user;
}

// Every field away from its initial value, with text that needs escaping, names that are not
// ASCII and bytes that are not UTF-8 at all (a file name on this platform may hold any).
inline void Populate(Settings& settings) {
  settings.SetSelectedLangauge("sv");
  settings.SetDeviceName("työasema \"kotona\"");
  settings.SetUploadLimit(1000);
  settings.SetDownloadLimit(18446744073709551615ull);
  settings.StoreCredentials("anna@example.com", "p\\ss\"wörd\n");
  UserSettings anna = MakeUser({"/home/anna/Kuvat", "/home/anna/Ääni", "/data/raw\xff\xfe"},
                               "/home/anna/Lataukset", false, 1700000000);
  settings.SetSettingsForUser("anna@example.com", anna);
  UserSettings bo = MakeUser({}, "/home/bo", true, 0);
  settings.SetSettingsForUser("bo", bo);
}

}  // namespace settings_testing

#endif  // TESTS_SERVICES_SETTINGS_ENVIRONMENT_H_
