/*
 * Checks which settings, startup and temporary folders result from a given environment, and how
 * the device name is put together. A child process sets its variables, calls the getters, writes
 * the joined results to stderr and exits with 0, and the parent compares that text exactly. The
 * variables have to be set before the first getter call in the child, because later changes no
 * longer affect the result.
 */
#include "platform_paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

// The getters compute their value once per process, so every scenario runs in a child forked
// for it; the test process itself never calls the ones that read the environment.

namespace qor {
namespace {

using ::testing::ExitedWithCode;
using ::testing::StrEq;

// A null value unsets the variable.
using environment = std::vector<std::pair<const char*, const char*>>;

// Existing values are overwritten, so when two environments are applied in turn the later one wins
// for a variable named in both.
void apply(const environment& env) {
  for (const auto& [name, value] : env) {
    if (value == nullptr) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value, 1);
    }
  }
}

// EXPECT_EXIT matches what the child wrote to stderr, so results travel that way. _Exit skips
// static destructors and exit handlers of the forked process and need not flush streams, hence the
// explicit flush before it.
[[noreturn]] void report_and_exit(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(0);
}

// Gives the home folder expected when HOME is missing or empty; the result is empty if the user
// has no entry.
std::string password_home() {
  const passwd* entry = ::getpwuid(::getuid());
  return entry != nullptr ? entry->pw_dir : "";
}

struct paths_case {
  const char* what;
  environment env;
  std::string settings;
  std::string startup;
  std::string temp;
};

TEST(PlatformPathsDeathTest, FoldersFollowTheEnvironment) {
  // Applied before each scenario so that XDG variables inherited from the shell running the tests
  // cannot change the result. Scenarios that name these variables then override it.
  const environment no_xdg = {{"XDG_DATA_HOME", nullptr}, {"XDG_CONFIG_HOME", nullptr}};
  const std::string pw = password_home();
  const std::vector<paths_case> cases = {
      {"home with a trailing separator keeps both",
       {{"HOME", "/home/ada/"}, {"TMPDIR", nullptr}},
       "/home/ada//.local/share",
       "/home/ada//.config/autostart",
       "/tmp"},
      {"absolute XDG folders and TMPDIR as set",
       {{"HOME", "/home/ada"},
        {"XDG_DATA_HOME", "/srv/data"},
        {"XDG_CONFIG_HOME", "/srv/conf"},
        {"TMPDIR", "/var/tmp/ada/"}},
       "/srv/data",
       "/srv/conf/autostart",
       "/var/tmp/ada/"},
      {"relative or empty XDG folders are ignored",
       {{"HOME", "/home/ada"},
        {"XDG_DATA_HOME", "data"},
        {"XDG_CONFIG_HOME", ""},
        {"TMPDIR", "/t"}},
       "/home/ada/.local/share",
       "/home/ada/.config/autostart",
       "/t"},
      {"no HOME falls back to the password database",
       {{"HOME", nullptr}, {"TMPDIR", ""}},
       pw + "/.local/share",
       pw + "/.config/autostart",
       "/tmp"},
      {"an empty HOME counts as unset",
       {{"HOME", ""}, {"TMPDIR", nullptr}},
       pw + "/.local/share",
       pw + "/.config/autostart",
       "/tmp"},
  };
  // With an empty home the fallback cases would expect paths such as "/.local/share" and prove
  // nothing about the password database.
  ASSERT_FALSE(pw.empty());
  for (const paths_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          apply(no_xdg);
          apply(c.env);
          report_and_exit(get_settings_path().str() + "|" + get_startup_path().str() + "|" +
                          get_temp_path().str());
        },
        ExitedWithCode(0), StrEq(c.settings + "|" + c.startup + "|" + c.temp));
  }
}

TEST(PlatformPathsDeathTest, FirstValueIsKeptForTheProcess) {
  // The second environment differs in all three variables, yet both text and addresses must stay
  // the same, so a reference taken early remains good after later calls.
  EXPECT_EXIT(
      {
        apply({{"HOME", "/first"}, {"XDG_DATA_HOME", nullptr}, {"TMPDIR", "/t1"}});
        const path& settings = get_settings_path();
        const path& temp = get_temp_path();
        const std::string before = settings.str() + "|" + temp.str();
        apply({{"HOME", "/second"}, {"XDG_DATA_HOME", "/other"}, {"TMPDIR", "/t2"}});
        const bool same_objects = &get_settings_path() == &settings && &get_temp_path() == &temp;
        report_and_exit(before + "|" + get_settings_path().str() + "|" + get_temp_path().str() +
                        (same_objects ? "|same" : "|moved"));
      },
      ExitedWithCode(0), StrEq("/first/.local/share|/t1|/first/.local/share|/t1|same"));
}

TEST(PlatformPathsDeathTest, DeviceNameIsMachineIdThenHostName) {
  char host[256] = {};
  // One byte less than the buffer is offered, so the zeroed last byte still ends the string if the
  // name is cut off.
  ASSERT_EQ(::gethostname(host, sizeof(host) - 1), 0);
  const std::string expected = get_machine_id() + "_" + host;
  EXPECT_EXIT(report_and_exit(get_device_name().str()), ExitedWithCode(0), StrEq(expected));
  EXPECT_EQ(get_install_lang_path().str(), "lang");
}

}  // namespace
}  // namespace qor
