/*
 * Checks that the log macro prefixes each message with the bare file name and line number, and
 * prints braces inside an argument unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log.h"
#include "testing/log_capture.h"

TEST(LogMacro, BaseNameDropsTheFolders) {
  EXPECT_STREQ(qor::log_base_name("/a/b/c.cpp"), "c.cpp");
  EXPECT_STREQ(qor::log_base_name("c.cpp"), "c.cpp");
  EXPECT_STREQ(qor::log_base_name("/a/b/"), "");
}

TEST(LogMacro, OutsideTextWithBracesIsAnArgumentNotAFormat) {
  testing_support::log_capture log;
  const std::string outside = "{} {:x} }{";
  // The first log call must stay directly below this line, and the second directly below the
  // first.
  const int line = __LINE__ + 1;
  QOR_LOG_INFO("value: {}", outside);
  QOR_LOG_DEBUG("no arguments");
  const std::string where = "log_macro_test.cpp:";
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{where + std::to_string(line) + "> value: " + outside,
                                      where + std::to_string(line + 1) + "> no arguments"}));
}
