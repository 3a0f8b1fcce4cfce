#include "log.h"

#include <gtest/gtest.h>

TEST(LogMacro, BaseNameDropsTheFolders) {
  EXPECT_STREQ(qor::log_base_name("/a/b/c.cpp"), "c.cpp");
  EXPECT_STREQ(qor::log_base_name("c.cpp"), "c.cpp");
  EXPECT_STREQ(qor::log_base_name("/a/b/"), "");
}

TEST(LogMacro, OutsideTextWithBracesIsAnArgumentNotAFormat) {
  std::string outside = "{} {:x} }{";
  EXPECT_NO_THROW(QOR_LOG_INFO("value: {}", outside));
  EXPECT_NO_THROW(QOR_LOG_DEBUG("no arguments"));
}
