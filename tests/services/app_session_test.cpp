/*
 * Checks that the user settings a session hands out follow who is logged in. Before a login and
 * after a logout GetUserSettings refers to a default entry that is kept out of the JSON;
 * create_user switches to the named user's stored entry, making it if needed, and destroy_user
 * switches back. Further tests send the settings through a file into a second session, and let one
 * thread log users in and out while another copies and serialises. GetUserSettings returns a
 * reference to the live entry, whereas CopyUserSettings returns a value and is what the reading
 * thread uses.
 */
#include "core/session/app_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bytes.h"
#include "core/settings/settings_io_impl.h"
#include "core/settings/settings_parser.h"
#include "fs_impl.h"
#include "settings_environment.h"
#include "testing/temp_dir.h"

namespace {

// Registered while statics are initialised, before the tests run. gtest owns the object; the
// variable exists to make the call happen.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new settings_testing::Environment);

using settings_testing::MakeUser;
using settings_testing::Populate;

TEST(Session, StartsWithInitialSettingsAndTheDefaultEntry) {
  Session session;
  EXPECT_FALSE(session.is_logged_in());
  EXPECT_EQ(session.GetSettings().GetSelectedLanguage(), "fi");
  EXPECT_EQ(session.GetSettings().GetDeviceName(), "");
  EXPECT_EQ(session.GetSettings().GetUploadLimit(), 0u);
  EXPECT_EQ(session.GetSettings().GetDownloadLimit(), 0u);
  std::string user, password;
  // False means no credentials are stored, which holds until some are set.
  EXPECT_FALSE(session.GetSettings().GetCredentials(user, password));
  EXPECT_TRUE(session.GetUserSettings() == UserSettings());
  EXPECT_EQ(session.GetUserSettings().GetDownloadPath(),
            settings_testing::Environment::documents());
}

TEST(Session, LoginSelectsOrCreatesTheUsersEntry) {
  Session session;
  // Kept as a reference so the checks can compare addresses: after the logout the very same
  // default entry must come back, not an equal copy.
  UserSettings& before_login = session.GetUserSettings();

  const std::shared_ptr<qor::user> user =
      session.create_user("anna", "Anna", "pw", qor::bytes("AAAAAAAAAAAAAAAAAAAAAA=="));
  ASSERT_TRUE(session.GetSettings().UserExists("anna"));
  EXPECT_EQ(user, session.get_user());
  EXPECT_EQ(user->get_username(), "anna");
  UserSettings& entry = session.GetUserSettings();
  // Addresses again, because by value the new entry and the default one are still equal at this
  // point.
  EXPECT_NE(&entry, &before_login);
  EXPECT_EQ(&entry, &session.GetSettings().GetSettingsForUser("anna"));
  EXPECT_TRUE(entry == UserSettings());
  // Edits the stored entry in place. This folder is the mark by which the second login shows that
  // it found the old entry and did not make a new one.
  entry.GetFoldersToBackup().insert("/photos");

  session.destroy_user();
  EXPECT_FALSE(session.is_logged_in());
  EXPECT_EQ(&session.GetUserSettings(), &before_login);

  // Logging in again keeps what the entry holds.
  session.create_user("anna", "Anna", "pw", qor::bytes());
  EXPECT_EQ(session.GetUserSettings().GetFoldersToBackup().count("/photos"), 1u);
  // Another user gets an entry of their own.
  session.create_user("bo", "Bo", "pw", qor::bytes());
  EXPECT_TRUE(session.GetUserSettings().GetFoldersToBackup().empty());
  EXPECT_EQ(session.CopyUserSettings().GetDownloadPath(),
            settings_testing::Environment::documents());
}

TEST(Session, TheDefaultEntryIsNeverWritten) {
  Session session;
  // One folder goes in before the login, one during it and one after the logout. The first and
  // last land in the default entry, so "/anna" is the one that may appear in the JSON.
  session.GetUserSettings().GetFoldersToBackup().insert("/before-login");
  session.create_user("anna", "Anna", "pw", qor::bytes());
  session.GetUserSettings().GetFoldersToBackup().insert("/anna");
  session.destroy_user();
  session.GetUserSettings().GetFoldersToBackup().insert("/after-logout");

  const std::string json = session.GetSettings().ToJson();
  EXPECT_NE(json.find("/anna"), std::string::npos);
  EXPECT_EQ(json.find("/before-login"), std::string::npos);
  EXPECT_EQ(json.find("/after-logout"), std::string::npos);
}

TEST(Session, WriteThenLoadIntoAFreshSession) {
  testing_support::temp_dir dir;
  const qor::path file(dir.file("tavrenholt.data"));
  qor::fs_impl fs;
  SettingsIOImpl io;
  Session written;
  Populate(written.GetSettings());
  written.create_user("carl", "Carl", "pw", qor::bytes());
  // The "ä" makes the path non-ASCII, so it also has to survive the encoding on the way to the
  // file and back.
  written.GetUserSettings().SetDownloadPath("/home/carl/Hämtningar");
  ASSERT_TRUE(io.Write(fs, written.GetSettings(), file));

  Session read;
  ASSERT_TRUE(io.Load(fs, read.GetSettings(), file));
  EXPECT_TRUE(read.GetSettings() == written.GetSettings());
  // Loading fills the settings but nobody is logged in to this session yet, so carl must log in
  // before GetUserSettings refers to his entry.
  read.create_user("carl", "Carl", "pw", qor::bytes());
  EXPECT_EQ(read.GetUserSettings().GetDownloadPath(), "/home/carl/Hämtningar");
}

// Logins and logouts on one thread while another copies the current entry and serialises the
// settings: the hooks and the readers share the settings lock, so every copy is one whole entry.
TEST(Session, LoginHooksAndReadersOnOtherThreads) {
  constexpr int kUsers = 50;
  Session session;
  // All 50 entries exist before the threads start, each with one folder named after its user. A
  // whole copy therefore holds one folder, or none for the default entry.
  for (int i = 0; i < kUsers; ++i) {
    session.create_user("user" + std::to_string(i), "U", "pw", qor::bytes());
    session.GetUserSettings().GetFoldersToBackup().insert("/photos/user" + std::to_string(i));
  }
  session.destroy_user();

  std::atomic<int> reads{0};
  std::atomic<bool> done{false};
  // This vector and the flag below need no lock: the reader alone touches them until join, and the
  // checks come after it.
  std::vector<std::string> seen;  // the folder of each copy, "" for the default entry
  bool parsed_all = true;
  // The reader starts first and reads once more after the logins ended, so it always overlaps
  // the writer and ends on a known entry.
  std::thread reader([&] {
    for (bool last = false; !last;) {
      // Read before the copy is made. Once done is seen as true, the copy that follows comes after
      // the last login; read afterwards, the final copy could still show an earlier state.
      last = done;
      const UserSettings copy = session.CopyUserSettings();
      const auto& folders = copy.GetFoldersToBackup();
      // One folder gives its name, none gives "", and more than one can only come from a mixed
      // copy and is marked "torn".
      seen.push_back(folders.size() == 1 ? *folders.begin() : folders.empty() ? "" : "torn");
      Settings parsed;
      // The JSON must parse and still hold user49, the last entry made. After a first failure &&
      // skips further parsing, and the result stays false.
      parsed_all = parsed_all && SettingsParser().Parse(parsed, session.GetSettings().ToJson()) &&
                   parsed.UserExists("user" + std::to_string(kUsers - 1));
      ++reads;
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (reads == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  for (int i = 0; i < 2000; ++i) {
    // The last round is i = 1999: 1999 % 50 is 49, so user49 logs in, and 1999 % 3 is 1, so no
    // logout follows.
    session.create_user("user" + std::to_string(i % kUsers), "U", "pw", qor::bytes());
    if (i % 3 == 0) session.destroy_user();
  }
  done = true;
  reader.join();

  // One read was waited for before the logins began, and another follows once done is set.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_TRUE(parsed_all);
  for (const std::string& folder : seen) {
    const bool whole_entry = folder.empty() || folder.rfind("/photos/user", 0) == 0;
    EXPECT_TRUE(whole_entry) << folder;
  }
  // The last login, user49, was not logged out.
  EXPECT_EQ(seen.back(), "/photos/user49");
}

}  // namespace
