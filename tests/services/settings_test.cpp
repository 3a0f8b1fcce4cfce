/*
 * Tests the settings held in memory and their JSON form, without files or encryption. Populate
 * fills a Settings object, ToJson writes it, and SettingsParser reads the text into another object
 * that is compared with the first. Parse merges into its target: members of the wrong kind are
 * skipped, a named user is replaced as a whole, and what the document does not mention stays.
 * Because equality leaves out the last cache update, tests that care about that time check it
 * separately or compare the JSON text.
 */
#include "core/settings/settings.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/settings/settings_parser.h"
#include "core/settings/user_settings.h"
#include "platform_paths.h"
#include "settings_environment.h"

namespace {

// The default download path is looked up from the home folder, so the environment must be
// registered before any test creates a UserSettings.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new settings_testing::Environment);

using Folders = std::unordered_set<std::string>;

using settings_testing::MakeUser;
using settings_testing::Populate;

rapidjson::Document ParseJson(const std::string& text) {
  rapidjson::Document document;
  document.Parse(text.c_str());
  EXPECT_FALSE(document.HasParseError()) << text;
  return document;
}

// Lists names in document order and keeps repeats, since rapidjson stores members as a sequence.
// That makes several "folder" members visible, where a look-up by name would find only one.
std::vector<std::string> MemberNames(const rapidjson::Value& object) {
  std::vector<std::string> names;
  for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
    names.emplace_back(it->name.GetString());
  }
  return names;
}

TEST(SettingsDocument, InitialStateHasNoCredentialsAndNoUsers) {
  Settings settings;
  const std::string device = qor::get_device_name().str();
  // With no credentials stored the member is left out altogether, while an empty user list is
  // still written as an array.
  EXPECT_EQ(settings.ToJson(), "{\"version\":\"2.6.1\",\"lang\":\"fi\",\"device_name\":\"" +
                                   device +
                                   "\",\"upload_limit\":0,\"download_limit\":0,\"users\":[]}");
  // The fallback is only written, never stored.
  EXPECT_EQ(settings.GetDeviceName(), "");
}

TEST(SettingsDocument, MembersComeInWritingOrderWithOneFolderMemberPerFolder) {
  Settings settings;
  Populate(settings);
  const rapidjson::Document document = ParseJson(settings.ToJson());
  EXPECT_EQ(MemberNames(document),
            (std::vector<std::string>{"version", "lang", "device_name", "upload_limit",
                                      "download_limit", "credentials", "users"}));
  // This is the largest 64-bit value; a detour through a double would round it, so the exact
  // integer is checked.
  EXPECT_EQ(document["download_limit"].GetUint64(), 18446744073709551615ull);
  const rapidjson::Value& users = document["users"];
  ASSERT_EQ(users.Size(), 2u);
  for (const rapidjson::Value& user : users.GetArray()) {
    const std::vector<std::string> names = MemberNames(user);
    const std::vector<std::string> fixed = {"user", "download_path", "web_prompt",
                                            "last_update_time"};
    ASSERT_GE(names.size(), fixed.size());
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4), fixed);
    // The order of users in the array is not assumed: the expected count is picked by name. "bo"
    // has 4 members, the other user 4 + 3 = 7.
    const size_t folders = user["user"].GetString() == std::string("bo") ? 0 : 3;
    EXPECT_EQ(names.size(), fixed.size() + folders);
    for (size_t i = fixed.size(); i < names.size(); ++i) EXPECT_EQ(names[i], "folder");
  }
}

TEST(SettingsDocument, RoundTripRestoresEverySetting) {
  Settings written;
  Populate(written);
  Settings read;
  ASSERT_TRUE(SettingsParser().Parse(read, written.ToJson()));
  EXPECT_TRUE(read == written);
  // Not part of equality, but stored all the same.
  EXPECT_EQ(read.GetSettingsForUser("anna@example.com").GetLastCacheUpdate(), 1700000000);
  // These bytes are not valid UTF-8, yet they must come back unchanged, or the path would no
  // longer name the same file.
  EXPECT_EQ(
      read.GetSettingsForUser("anna@example.com").GetFoldersToBackup().count("/data/raw\xff\xfe"),
      1u);
  std::string user, password;
  EXPECT_TRUE(read.GetCredentials(user, password));
  EXPECT_EQ(password, "p\\ss\"wörd\n");
}

TEST(SettingsDocument, EmptyPasswordIsWrittenAndReadBack) {
  Settings written;
  // An empty password is still a stored password, so the member has to appear; leaving it out
  // would read back as no credentials.
  written.StoreCredentials("anna", "");
  const rapidjson::Document document = ParseJson(written.ToJson());
  ASSERT_TRUE(document.HasMember("credentials"));
  EXPECT_STREQ(document["credentials"]["password"].GetString(), "");

  Settings read;
  ASSERT_TRUE(SettingsParser().Parse(read, written.ToJson()));
  // Both strings start as "x" so that an output left untouched cannot pass for the empty password.
  std::string user = "x", password = "x";
  EXPECT_TRUE(read.GetCredentials(user, password));
  EXPECT_EQ(user, "anna");
  EXPECT_EQ(password, "");
}

// Documents that must leave a populated target exactly as it was; `parses` is what Parse
// answers.
struct UnchangedCase {
  const char* name;
  const char* text;
  // False when the text is not one complete JSON value or its root is not an object. Inside a
  // proper root object, unusable members are skipped and Parse still answers true.
  bool parses;
};

void PrintTo(const UnchangedCase& c, std::ostream* os) { *os << c.name; }

class SettingsParserUnchanged : public ::testing::TestWithParam<UnchangedCase> {};

TEST_P(SettingsParserUnchanged, LeavesTheTargetAsItWas) {
  Settings target;
  // Starting from a populated target shows up a parser that resets fields to their defaults, which
  // an empty target would hide.
  Populate(target);
  Settings twin;
  Populate(twin);
  EXPECT_EQ(SettingsParser().Parse(target, GetParam().text), GetParam().parses);
  EXPECT_TRUE(target == twin);
  // The text also holds the last update time, which the comparison above ignores.
  EXPECT_EQ(target.ToJson(), twin.ToJson());
}

// Credentials count only if both parts are text, so "eve" without a usable password must not
// replace the stored name. 18446744073709551616 is one past the unsigned 64-bit range, so the
// limit stays at 1000 and is not wrapped to 0. A user object without a non-empty text name is
// skipped together with its folders.
INSTANTIATE_TEST_SUITE_P(
    HostileDocuments, SettingsParserUnchanged,
    ::testing::Values(
        UnchangedCase{"NotJson", "not json", false}, UnchangedCase{"Empty", "", false},
        UnchangedCase{"Truncated", "{\"lang\":\"en\"", false},
        UnchangedCase{"TrailingGarbage", "{\"lang\":\"en\"} x", false},
        UnchangedCase{"RootArray", "[]", false},
        UnchangedCase{"RootArrayOfObjects", "[{\"lang\":\"en\"}]", false},
        UnchangedCase{"RootNumber", "42", false}, UnchangedCase{"RootString", "\"en\"", false},
        UnchangedCase{"RootNull", "null", false}, UnchangedCase{"EmptyObject", "{}", true},
        UnchangedCase{"CredentialsWithoutPassword", "{\"credentials\":{\"username\":\"eve\"}}",
                      true},
        UnchangedCase{"NumericPassword", "{\"credentials\":{\"username\":\"eve\",\"password\":5}}",
                      true},
        UnchangedCase{"CredentialsString", "{\"credentials\":\"eve\"}", true},
        UnchangedCase{"CredentialsArray", "{\"credentials\":[\"eve\",\"pw\"]}", true},
        UnchangedCase{"NegativeLimit", "{\"upload_limit\":-5,\"download_limit\":-5}", true},
        UnchangedCase{"FractionalLimit", "{\"upload_limit\":1.5,\"download_limit\":1.5}", true},
        UnchangedCase{"TextLimit", "{\"upload_limit\":\"7\",\"download_limit\":\"7\"}", true},
        UnchangedCase{"LimitTooLarge", "{\"upload_limit\":18446744073709551616}", true},
        UnchangedCase{"WrongKinds", "{\"lang\":5,\"device_name\":null,\"version\":[]}", true},
        UnchangedCase{"UsersObject", "{\"users\":{\"user\":\"eve\"}}", true},
        UnchangedCase{"UsersString", "{\"users\":\"eve\"}", true},
        UnchangedCase{"UserElementsNotObjects", "{\"users\":[\"eve\",1,null,[{\"user\":\"x\"}]]}",
                      true},
        UnchangedCase{"UserWithoutName", "{\"users\":[{\"download_path\":\"/x\"}]}", true},
        UnchangedCase{"UserWithEmptyName", "{\"users\":[{\"user\":\"\",\"folder\":\"/a\"}]}", true},
        UnchangedCase{"UserNameNotText", "{\"users\":[{\"user\":5,\"folder\":\"/a\"}]}", true}),
    [](const ::testing::TestParamInfo<UnchangedCase>& info) { return info.param.name; });

// One user object read into a fresh target: what the entry then holds.
struct UserCase {
  const char* name;
  // Spliced into the object after the name, so "\"web_prompt\":0" becomes
  // {"users":[{"user":"anna","web_prompt":0}]}. Members not given keep their defaults: prompt on,
  // update time 0.
  const char* members;
  bool web_prompt;
  long last_update;
};

void PrintTo(const UserCase& c, std::ostream* os) { *os << c.name; }

class SettingsParserUser : public ::testing::TestWithParam<UserCase> {};

TEST_P(SettingsParserUser, ReadsTheEntry) {
  Settings target;
  const std::string text =
      std::string("{\"users\":[{\"user\":\"anna\",") + GetParam().members + "}]}";
  ASSERT_TRUE(SettingsParser().Parse(target, text));
  ASSERT_TRUE(target.UserExists("anna"));
  const UserSettings& entry = target.GetSettingsForUser("anna");
  EXPECT_EQ(entry.GetShowWebPrompt(), GetParam().web_prompt);
  EXPECT_EQ(entry.GetLastCacheUpdate(), GetParam().last_update);
}

// The prompt takes booleans and integers, with 0 as false and 5 or -1 as true; other kinds leave
// the default true. 4294967296 would become 0, and so false, if cut to 32 bits, but it is ignored
// as out of range. Of repeated members the last wins. The update time stops at 2147483647: one
// more is ignored and 0 remains.
INSTANTIATE_TEST_SUITE_P(
    Members, SettingsParserUser,
    ::testing::Values(
        UserCase{"PromptFalse", "\"web_prompt\":false", false, 0},
        UserCase{"PromptZero", "\"web_prompt\":0", false, 0},
        UserCase{"PromptFive", "\"web_prompt\":5", true, 0},
        UserCase{"PromptNegative", "\"web_prompt\":-1", true, 0},
        UserCase{"PromptText", "\"web_prompt\":\"no\"", true, 0},
        UserCase{"PromptTooLarge", "\"web_prompt\":4294967296", true, 0},
        UserCase{"PromptFraction", "\"web_prompt\":0.0", true, 0},
        UserCase{"PromptRepeated", "\"web_prompt\":false,\"web_prompt\":true", true, 0},
        UserCase{"UpdateLargestInt32", "\"last_update_time\":2147483647", true, 2147483647},
        UserCase{"UpdatePastInt32", "\"last_update_time\":2147483648", true, 0},
        UserCase{"UpdateText", "\"last_update_time\":\"5\"", true, 0},
        UserCase{"UpdateFraction", "\"last_update_time\":5.5", true, 0}),
    [](const ::testing::TestParamInfo<UserCase>& info) { return info.param.name; });

TEST(SettingsParser, LimitsTakeTheWholeUnsignedRange) {
  Settings target;
  ASSERT_TRUE(SettingsParser().Parse(
      target, "{\"upload_limit\":18446744073709551615,\"download_limit\":0}"));
  EXPECT_EQ(target.GetUploadLimit(), 18446744073709551615ull);
  EXPECT_EQ(target.GetDownloadLimit(), 0u);
}

TEST(SettingsParser, RepeatedMembersAndUsers) {
  Settings target;
  ASSERT_TRUE(SettingsParser().Parse(
      target,
      "{\"users\":["
      "{\"user\":\"anna\",\"download_path\":\"/first\",\"folder\":\"/a\"},"
      "{\"user\":\"x\",\"user\":\"anna\",\"download_path\":\"/one\",\"download_path\":\"/two\","
      "\"folder\":\"/b\",\"folder\":\"/c\",\"folder\":\"/b\",\"folder\":7}]}"));
  // The later object replaces the earlier one as a whole; "x" was overridden by the later name.
  EXPECT_FALSE(target.UserExists("x"));
  const UserSettings& anna = target.GetSettingsForUser("anna");
  // Single-valued members take the last occurrence, while "folder" members add up.
  EXPECT_EQ(anna.GetDownloadPath(), "/two");
  // The second "/b" merges into the set and the 7 is skipped as not being text. "/a" came from the
  // earlier object and must not leak into the later one.
  EXPECT_EQ(anna.GetFoldersToBackup(), (Folders{"/b", "/c"}));
}

TEST(SettingsParser, NamedUsersAreReplacedAndOthersKept) {
  Settings target;
  // SetSettingsForUser empties the object it is given, so each entry is built in a variable of its
  // own.
  UserSettings kept = MakeUser({"/kept"}, "/k", false, 7);
  target.SetSettingsForUser("kept", kept);
  UserSettings replaced = MakeUser({"/old"}, "/old", false, 9);
  target.SetSettingsForUser("anna", replaced);
  target.StoreCredentials("kept", "pw");

  ASSERT_TRUE(
      SettingsParser().Parse(target, "{\"users\":[{\"user\":\"anna\",\"folder\":\"/new\"}]}"));
  // The 0 passed here does not matter to the comparison; the stored 7 is checked on the next line.
  EXPECT_TRUE(target.GetSettingsForUser("kept") == MakeUser({"/kept"}, "/k", false, 0));
  EXPECT_EQ(target.GetSettingsForUser("kept").GetLastCacheUpdate(), 7);
  const UserSettings& anna = target.GetSettingsForUser("anna");
  EXPECT_EQ(anna.GetFoldersToBackup(), (Folders{"/new"}));
  // The new object names no download path, and the entry falls back to the default, not to the
  // earlier "/old". The prompt and update time start afresh in the same way.
  EXPECT_EQ(anna.GetDownloadPath(), settings_testing::Environment::documents());
  EXPECT_TRUE(anna.GetShowWebPrompt());
  EXPECT_EQ(anna.GetLastCacheUpdate(), 0);
  std::string user, password;
  // The document has no "credentials" member, so the stored ones must survive the parse.
  EXPECT_TRUE(target.GetCredentials(user, password));
  EXPECT_EQ(user, "kept");
}

TEST(UserSettings, DefaultsUseTheDocumentsFolderInUtf8) {
  UserSettings user;
  EXPECT_EQ(user.GetDownloadPath(), settings_testing::Environment::documents());
  EXPECT_TRUE(user.GetFoldersToBackup().empty());
  EXPECT_TRUE(user.GetShowWebPrompt());
  EXPECT_EQ(user.GetLastCacheUpdate(), 0);
}

TEST(UserSettings, EqualityIgnoresOrderAndLastCacheUpdate) {
  EXPECT_TRUE(MakeUser({"/a", "/b", "/c"}, "/d", true, 1) ==
              MakeUser({"/c", "/a", "/b"}, "/d", true, 2));
  EXPECT_TRUE(MakeUser({"/a"}, "/d", true, 0) != MakeUser({"/a", "/b"}, "/d", true, 0));
  EXPECT_TRUE(MakeUser({"/a"}, "/d", true, 0) != MakeUser({"/a"}, "/e", true, 0));
  EXPECT_TRUE(MakeUser({"/a"}, "/d", true, 0) != MakeUser({"/a"}, "/d", false, 0));

  UserSettings user = MakeUser({"/a", "/b"}, "/d", true, 0);
  // Hands the object its own folder set. A setter that cleared its set before copying would lose
  // both folders.
  user.SetFoldersToBackup(user.GetFoldersToBackup());
  EXPECT_EQ(user.GetFoldersToBackup(), (Folders{"/a", "/b"}));
}

TEST(Settings, UserEntries) {
  Settings settings;
  EXPECT_FALSE(settings.UserExists("anna"));
  try {
    // Looking up an unknown user throws; it does not add an entry. Callers that are unsure ask
    // UserExists first.
    settings.GetSettingsForUser("anna");
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No settings for this user");
  }

  UserSettings value = MakeUser({"/a", "/b"}, "/d", false, 42);
  settings.SetSettingsForUser("anna", value);
  // The contents are moved into the stored entry, so the caller's object is left without folders
  // or download path and must not be read as a copy.
  EXPECT_TRUE(value.GetFoldersToBackup().empty());
  EXPECT_TRUE(value.GetDownloadPath().empty());
  UserSettings& stored = settings.GetSettingsForUser("anna");
  EXPECT_TRUE(stored == MakeUser({"/a", "/b"}, "/d", false, 0));
  EXPECT_EQ(stored.GetLastCacheUpdate(), 42);

  // Later entries do not move earlier ones: references stay valid.
  for (int i = 0; i < 1000; ++i) {
    // A thousand insertions are enough to make a growing container reorganise itself, which would
    // expose entries that move.
    UserSettings other;
    settings.SetSettingsForUser("user" + std::to_string(i), other);
  }
  EXPECT_EQ(&settings.GetSettingsForUser("anna"), &stored);
  UserSettings again = MakeUser({"/z"}, "/y", true, 1);
  // Storing under an existing name writes into the entry already there, so `stored` keeps its
  // address and shows the new folders.
  settings.SetSettingsForUser("anna", again);
  EXPECT_EQ(&settings.GetSettingsForUser("anna"), &stored);
  EXPECT_EQ(stored.GetFoldersToBackup(), (Folders{"/z"}));
}

TEST(Settings, Credentials) {
  Settings settings;
  std::string user = "stale", password = "stale";
  EXPECT_FALSE(settings.GetCredentials(user, password));
  // A failed look-up clears both outputs, so a caller who ignores the result does not go on with
  // the earlier "stale" values.
  EXPECT_EQ(user, "");
  EXPECT_EQ(password, "");
  settings.StoreCredentials("anna", "pw");
  EXPECT_TRUE(settings.GetCredentials(user, password));
  EXPECT_EQ(user, "anna");
  EXPECT_EQ(password, "pw");
  settings.ForgetCredentials();
  EXPECT_FALSE(settings.GetCredentials(user, password));
  EXPECT_EQ(user, "");
  EXPECT_FALSE(settings.ToJson().find("credentials") != std::string::npos);
}

TEST(Settings, EqualityComparesEveryStoredField) {
  using Change = void (*)(Settings&);
  // Each function changes one thing in a populated object. The two StoreCredentials calls differ
  // from Populate in only the password and only the user name, so both halves must be compared.
  // The last one adds a user, which a comparison that walks just the left side's users would miss.
  const std::vector<Change> changes = {
      [](Settings& s) { s.SetSelectedLangauge("en"); },
      [](Settings& s) { s.SetDeviceName("other"); },
      [](Settings& s) { s.SetUploadLimit(1); },
      [](Settings& s) { s.SetDownloadLimit(1); },
      [](Settings& s) { s.StoreCredentials("anna@example.com", "other"); },
      [](Settings& s) { s.StoreCredentials("other", "p\\ss\"wörd\n"); },
      [](Settings& s) { s.ForgetCredentials(); },
      [](Settings& s) { s.GetSettingsForUser("bo").SetShowWebPrompt(false); },
      [](Settings& s) {
        UserSettings extra;
        s.SetSettingsForUser("extra", extra);
      },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    Settings a, b;
    Populate(a);
    Populate(b);
    // Confirms that both start out equal, so the difference found below can only come from the
    // change.
    EXPECT_TRUE(a == b);
    changes[i](b);
    EXPECT_FALSE(a == b) << "change " << i;
    // Compared in both directions because an extra entry on one side is easily noticed from that
    // side only.
    EXPECT_FALSE(b == a) << "change " << i;
  }
}

}  // namespace
