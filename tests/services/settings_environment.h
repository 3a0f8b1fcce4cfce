#ifndef TESTS_SERVICES_SETTINGS_ENVIRONMENT_H_
#define TESTS_SERVICES_SETTINGS_ENVIRONMENT_H_

#include <gtest/gtest.h>
#include <stdlib.h>
#include <wx/init.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unordered_set>

#include "core/settings/settings.h"
#include "core/settings/user_settings.h"
#include "testing/temp_dir.h"

namespace settings_testing {

// A home folder of its own for the whole test program, set before the first look-up of the
// per-user folders (which are kept for the life of the process). Its Documents folder has a
// name that is not ASCII, and the program runs under the C locale, where the C library's
// multibyte conversion cannot express it.
class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<testing_support::temp_dir>();
    documents_ = home_->file("Käyttäjän asiakirjat");
    std::filesystem::create_directories(documents_);
    std::filesystem::create_directories(home_->file(".config"));
    testing_support::write_file(home_->file(".config/user-dirs.dirs"),
                                "XDG_DOCUMENTS_DIR=\"$HOME/Käyttäjän asiakirjat\"\n");
    ::setenv("HOME", home_->path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", home_->file(".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", home_->file(".local/share").c_str(), 1);
    wx_ = std::make_unique<wxInitializer>();
  }
  void TearDown() override {
    wx_.reset();
    home_.reset();
  }

  static const std::string& documents() { return documents_; }

 private:
  std::unique_ptr<testing_support::temp_dir> home_;
  std::unique_ptr<wxInitializer> wx_;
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
