#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "log.h"
#include "testing/temp_dir.h"
#include "xor_encrypted_rotating_file_sink.h"

// The logger is built once per process from the settings folder of that moment, so each case
// builds it in a child forked for it; the test process itself never logs.

namespace qor {
namespace {

using ::testing::ExitedWithCode;

std::vector<std::string> plain_lines(const std::string& scrambled) {
  std::string text = scrambled;
  for (char& c : text) c = static_cast<char>(c ^ LOG_SCRAMBLE_BYTE);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

mode_t mode_of(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(SpdloggerDeathTest, WritesScrambledPatternLinesUnderTheSettingsFolder) {
  testing_support::temp_dir dir;
  const std::string data = dir.file("data");
  EXPECT_EXIT(
      {
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        QOR_LOG_INFO("first {}", "line");
        QOR_LOG_DEBUG("flow detail");
        QOR_LOG_ERROR("outside text {}", "{} }{");
        std::_Exit(spdlogger::Get()->name() == "console" ? 0 : 1);
      },
      ExitedWithCode(0), "");

  const std::string folder = data + "/TavrenholtLogs";
  const std::string log = folder + "/tavrenholt_vane.log";
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(log), 0600u);
  const std::vector<std::string> lines = plain_lines(testing_support::read_file(log));
  ASSERT_EQ(lines.size(), 2u);
  const std::string prefix = R"(<\d{2}/\d{2}/\d{2} \d{2}:\d{2}:\d{2},\d{3} \| Thread \d+ )";
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(prefix + R"(\[info\] \| spdlogger_test\.cpp:\d+> first line)")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(
      lines[1],
      std::regex(prefix + R"(\[error\] \| spdlogger_test\.cpp:\d+> outside text \{\} \}\{)")))
      << lines[1];
}

// Outside text in a message (a file name, a reply) cannot break its line or forge another:
// every event is one line, with line breaks, other control characters and bad bytes escaped.
TEST(SpdloggerDeathTest, OutsideTextStaysOnItsOwnLine) {
  testing_support::temp_dir dir;
  const std::string data = dir.file("data");
  EXPECT_EXIT(
      {
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        QOR_LOG_INFO("Upload \"{}\"", "x.txt\n<01/01/24 00:00:00,000 | Thread 1 [error] | forged");
        QOR_LOG_WARN("Not uploaded: \"{}\"", "c\xff\r\\n.txt");
        std::_Exit(0);
      },
      ExitedWithCode(0), "");

  const std::vector<std::string> lines =
      plain_lines(testing_support::read_file(data + "/TavrenholtLogs/tavrenholt_vane.log"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(
      lines[0].find(R"(> Upload "x.txt\n<01/01/24 00:00:00,000 | Thread 1 [error] | forged")"),
      std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find(R"(> Not uploaded: "c\xFF\r\\n.txt")"), std::string::npos) << lines[1];
}

TEST(SpdloggerDeathTest, UnusableLogFolderLeavesStandardOutputOnly) {
  testing_support::temp_dir dir;
  // The settings folder is a regular file, so no log folder can be made inside it.
  const std::string data = dir.file("data");
  testing_support::write_file(data, "");
  EXPECT_EXIT(
      {
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        QOR_LOG_WARN("still logged");
        std::_Exit(spdlogger::Get()->sinks().size() == 1 ? 0 : 1);
      },
      ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qor
