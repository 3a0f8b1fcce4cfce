/*
 * Tests the autostart desktop entry at two levels: the function that builds its text, and
 * StartupService, which writes and removes the file. Both rely on parse_exec, which undoes the
 * escaping layer by layer so that a test compares command words instead of raw text. The global
 * environment redirects the config folder before the path is first computed and keeps wxWidgets
 * initialized while tests run, as the executable's path is looked up through it. The service tests
 * share one autostart folder, so each cleans up its entry.
 */
#include "service/startup_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/init.h>
#include <wx/stdpaths.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "fs_impl.h"
#include "platform_paths.h"
#include "service/platform/desktop_entry.h"
#include "testing/temp_dir.h"

namespace {

// The autostart folder is computed once per process: point it into a temp folder before
// anything asks for it.
class StartupEnvironment : public ::testing::Environment {
 public:
  StartupEnvironment() { setenv("XDG_CONFIG_HOME", (home_.path() + "/config").c_str(), 1); }
  // Held by pointer so that wxWidgets starts here and not in the constructor, which runs during
  // static initialization.
  void SetUp() override { wx_ = std::make_unique<wxInitializer>(); }
  void TearDown() override { wx_.reset(); }
  std::string autostart() const { return home_.path() + "/config/autostart"; }

 private:
  testing_support::temp_dir home_;
  std::unique_ptr<wxInitializer> wx_;
};
auto* const kEnv =
    static_cast<StartupEnvironment*>(::testing::AddGlobalTestEnvironment(new StartupEnvironment));

// Reads an entry back the way a desktop environment does: the string value's escapes, then
// the Exec quoting into words, then "%%" as a literal '%'. Fails the test on malformed text.
std::vector<std::string> parse_exec(const std::string& entry) {
  std::istringstream lines(entry);
  std::string line;
  std::string value;
  int exec_lines = 0;
  while (std::getline(lines, line)) {
    // rfind with position 0 can match at the start alone, making this a prefix test.
    if (line.rfind("Exec=", 0) == 0) {
      value = line.substr(5);
      ++exec_lines;
    }
  }
  // Exactly one, so a line break smuggled in through a path cannot add a second command unnoticed.
  EXPECT_EQ(exec_lines, 1) << entry;

  // First layer. One backslash in a path takes four in the file: this pass leaves two and the
  // quoting pass one. Likewise \\" becomes \" here and a plain quote later.
  std::string unescaped;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      unescaped += value[i];
      continue;
    }
    if (++i == value.size()) {
      ADD_FAILURE() << "dangling escape in " << value;
      break;
    }
    switch (value[i]) {
      case 's':
        unescaped += ' ';
        break;
      case 'n':
        unescaped += '\n';
        break;
      case 't':
        unescaped += '\t';
        break;
      case 'r':
        unescaped += '\r';
        break;
      case '\\':
        unescaped += '\\';
        break;
      default:
        ADD_FAILURE() << "unknown escape \\" << value[i] << " in " << value;
    }
  }

  std::vector<std::string> words;
  std::string word;
  // Kept apart from word being empty, so that a pair of quotes with nothing between them still
  // yields an empty word.
  bool in_word = false;
  bool quoted = false;
  for (size_t i = 0; i < unescaped.size(); ++i) {
    const char c = unescaped[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\') {
        // A backslash at the very end gets '\0' as its partner, which is not among the four
        // allowed characters and so is reported.
        const char next = i + 1 < unescaped.size() ? unescaped[i + 1] : '\0';
        if (next != '"' && next != '`' && next != '$' && next != '\\') {
          ADD_FAILURE() << "bad quoted escape in " << unescaped;
        }
        word += next;
        // Skips the escaped character, or an escaped quote would be read again and close the
        // quoting.
        ++i;
      } else if (c == '`' || c == '$') {
        ADD_FAILURE() << "unescaped reserved character in " << unescaped;
        word += c;
      } else {
        word += c;
      }
    } else if (c == ' ') {
      // Spaces split words outside quotes only, and a run of them adds no empty words.
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else if (c == '"') {
      quoted = in_word = true;
    } else {
      if (std::string("\t\n'><~|&;$*?#()`\\").find(c) != std::string::npos) {
        ADD_FAILURE() << "reserved character outside quotes in " << unescaped;
      }
      word += c;
      in_word = true;
    }
  }
  EXPECT_FALSE(quoted) << "unterminated quote in " << unescaped;
  // The last word has no space after it to push it.
  if (in_word) words.push_back(word);

  for (auto& w : words) {
    std::string literal;
    for (size_t i = 0; i < w.size(); ++i) {
      if (w[i] == '%') {
        if (i + 1 < w.size() && w[i + 1] == '%') {
          // Steps onto the second '%' so that the append below adds one: "100%%" gives "100%".
          // Doing this after the split leaves word boundaries unaffected.
          ++i;
        } else {
          ADD_FAILURE() << "field code in " << w;
        }
      }
      literal += w[i];
    }
    w = literal;
  }
  return words;
}

TEST(DesktopEntryTest, ExecParsesBackToThePathAndHide) {
  // Each path strains a different rule: spaces, quotes, variables, field codes, shell characters,
  // UTF-8. The one ending in a backslash would swallow the closing quote if it were not escaped.
  const char* paths[] = {
      "/usr/bin/tavrenholt",
      "/home/a b/My Apps/tavrenholt",
      "/x/\"quoted\"/t",
      "/x/$HOME/${PATH}/t",
      "/x/back\\slash\\\\/t\\",
      "/x/100%/%f %u/t",
      "/x/a&b<c>'d';e|f*g?h#i(j)~k/t",
      "/x/`id`/t",
      "/x/äö å/t",
      "/x/a=b/[Desktop Entry]/t",
  };
  for (const char* path : paths) {
    const std::optional<std::string> entry =
        platform::autostart_desktop_entry(config::APP_NAME, path);
    ASSERT_TRUE(entry) << path;
    EXPECT_EQ(parse_exec(*entry), (std::vector<std::string>{path, "hide"})) << *entry;
    EXPECT_EQ(entry->rfind("[Desktop Entry]\n", 0), 0u);
    // The line breaks on both sides demand a whole line, so the text cannot match inside another
    // value.
    EXPECT_NE(entry->find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(entry->find("\nName=Tovik Tavrenholt Vane\n"), std::string::npos);
    EXPECT_NE(entry->find("\nX-GNOME-Autostart-enabled=true\n"), std::string::npos);
  }
}

TEST(DesktopEntryTest, PathsThatWouldBreakTheEntryAreRefused) {
  // std::string elements, not char pointers, let the NUL case keep all 6 bytes; cut at the NUL it
  // would be "/x/a", an ordinary path.
  const std::string paths[] = {
      "",
      "/x/a\nExec=/bin/evil\n/t",
      "/x/a\rb",
      "/x/a\tb",
      std::string("/x/a\0b", 6),
      "/x/a\x7f",
      "/x/a\x1b[0m",
  };
  for (const auto& path : paths) {
    EXPECT_FALSE(platform::autostart_desktop_entry(config::APP_NAME, path)) << path;
  }
}

class StartupServiceTest : public ::testing::Test {
 protected:
  std::string entry_path() const { return kEnv->autostart() + "/" + config::STARTUP_SCRIPT; }
  // The folder outlives each test, so a leftover entry would make the next one start enabled.
  // Removing a missing file merely fails, and the result is ignored.
  void TearDown() override { std::remove(entry_path().c_str()); }

  qor::fs_impl fs_;
};

TEST_F(StartupServiceTest, ConstructionMakesTheFolderButNoEntry) {
  // Fatal on purpose: if the path had been computed before the redirect, the rest would work on
  // the user's real autostart folder.
  ASSERT_EQ(qor::get_startup_path().str(), kEnv->autostart());
  StartupService service(fs_, config::STARTUP_SCRIPT);
  struct stat st;
  ASSERT_EQ(stat(kEnv->autostart().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_FALSE(service.IsStartupEnabled());
  EXPECT_FALSE(fs_.exists(entry_path()));
}

TEST_F(StartupServiceTest, EnableWritesTheRunningExecutableAndDisableRemovesIt) {
  StartupService service(fs_, config::STARTUP_SCRIPT);
  service.EnableStartup();
  EXPECT_TRUE(service.IsStartupEnabled());
  const std::string first = testing_support::read_file(entry_path());
  // The buffer from utf8_str() lives until the end of this statement, long enough for std::string
  // to copy it.
  const std::string executable = wxStandardPaths::Get().GetExecutablePath().utf8_str().data();
  EXPECT_EQ(parse_exec(first), (std::vector<std::string>{executable, "hide"}));

  service.EnableStartup();
  EXPECT_EQ(testing_support::read_file(entry_path()), first);

  service.DisableStartup();
  EXPECT_FALSE(service.IsStartupEnabled());
  // Disabling with no entry left must be harmless.
  service.DisableStartup();
  EXPECT_FALSE(service.IsStartupEnabled());
}

TEST_F(StartupServiceTest, EnableReplacesAnOlderEntry) {
  StartupService service(fs_, config::STARTUP_SCRIPT);
  // The old text is longer than a typical entry and has its Exec line at the end, so writing over
  // it without truncating would leave "/old/path" behind. It is written after the service is
  // built, whose constructor makes the folder.
  testing_support::write_file(entry_path(), std::string(4096, 'x') + "\nExec=/old/path\n");
  service.EnableStartup();
  const std::string text = testing_support::read_file(entry_path());
  EXPECT_EQ(text.find("/old/path"), std::string::npos);
  EXPECT_EQ(parse_exec(text).size(), 2u);
}

TEST_F(StartupServiceTest, UnwritableEntryIsLoggedNotThrown) {
  // A folder in the entry's place cannot be opened for writing.
  StartupService service(fs_, "blocked.desktop");
  const std::string blocked = kEnv->autostart() + "/blocked.desktop";
  ASSERT_EQ(mkdir(blocked.c_str(), 0700), 0);
  EXPECT_NO_THROW(service.EnableStartup());
  // The path does exist, as a folder, so existence alone must not count as enabled.
  EXPECT_FALSE(service.IsStartupEnabled());
  // TearDown removes the usual entry name, not this one.
  rmdir(blocked.c_str());
}

}  // namespace
