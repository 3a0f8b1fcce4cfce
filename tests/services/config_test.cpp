/*
 * Pins the text that the config namespace hands out: endpoint URLs, values supplied by the build,
 * the language table and the user agent. Expected strings are spelled out here, so a change of
 * version or language list has to be made in both places. Most checks use constants or plain
 * functions; the last one reads the live user agent from several threads and needs the toolkit
 * initialised first.
 */
#include "core/config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/init.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(ConfigTest, ApiUrlIsTheEndpointOneSlashAndThePathAsGiven) {
  EXPECT_EQ(config::get_api_url("x"), std::string(config::API_ENDPOINT) + "/x");
  EXPECT_EQ(config::get_api_url("vestara_api/core/login"),
            std::string(config::API_ENDPOINT) + "/vestara_api/core/login");
  EXPECT_EQ(config::get_api_url(""), std::string(config::API_ENDPOINT) + "/");
}

TEST(ConfigTest, BuildSuppliedValuesHaveTheirShapes) {
  // MatchesRegex must match the whole string, so an endpoint ending in a slash fails; get_api_url
  // adds that slash itself.
  EXPECT_THAT(config::API_ENDPOINT, ::testing::MatchesRegex("https://[^/]+"));
  EXPECT_THAT(config::GIT_SHA1, ::testing::MatchesRegex("[0-9a-f]{40}"));
  EXPECT_EQ(std::strlen(config::SETTINGS_KEY), 24u);
  EXPECT_EQ(std::strlen(config::SETTINGS_NONCE), 16u);
  EXPECT_THAT(config::SETTINGS_AAD, ::testing::MatchesRegex("[a-z]{12}"));
  EXPECT_STRNE(config::WEBVIEW_URL, "");
}

TEST(ConfigTest, LanguagesInTheirShownOrder) {
  // Stops the test before the loop could index past the three expected rows.
  ASSERT_EQ(config::LANGS.size(), 3u);
  const char* expected[][2] = {{"Swedish", "sv"}, {"Finnish", "fi"}, {"English", "en"}};
  for (size_t i = 0; i < config::LANGS.size(); ++i) {
    EXPECT_STREQ(config::LANGS[i].first, expected[i][0]);
    EXPECT_STREQ(config::LANGS[i].second, expected[i][1]);
  }
  static_assert(config::LANGS[1].second[0] == 'f', "usable in constant expressions");
}

TEST(ConfigTest, LanguageCodesAreFoundByTheirExactEnglishName) {
  EXPECT_STREQ(config::find_lang_code("Swedish"), "sv");
  EXPECT_STREQ(config::find_lang_code("Finnish"), "fi");
  EXPECT_STREQ(config::find_lang_code("English"), "en");
  // Case, a trailing blank, the native name and the code itself all miss, and a miss gives an
  // empty string rather than null.
  for (const char* other : {"", "finnish", "Finnish ", "Suomi", "fi"}) {
    EXPECT_STREQ(config::find_lang_code(other), "") << other;
  }
}

TEST(ConfigTest, UserAgentFormat) {
  EXPECT_EQ(config::format_user_agent(10, 13, 6, "64 bit"),
            "Desktop 2.6.1; Platform Macintosh; Intel Mac OS X 10.13.6 64 bit");
  EXPECT_EQ(config::format_user_agent(6, 1, 0, "32 bit"),
            "Desktop 2.6.1; Platform Macintosh; Intel Mac OS X 6.1.0 32 bit");
}

TEST(ConfigTest, LiveUserAgentKeepsTheFixedWordsAndIsStable) {
  wxInitializer wx;
  // Sized before the threads start, so the captured references stay valid and each thread writes
  // its own element without a lock.
  std::vector<std::string> agents(8);
  std::vector<std::thread> threads;
  for (auto& agent : agents) {
    threads.emplace_back([&agent] { agent = config::get_user_agent(); });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_THAT(agents[0],
              ::testing::MatchesRegex("Desktop 2\\.6\\.1; Platform Macintosh; Intel Mac OS X "
                                      "[0-9]+\\.[0-9]+\\.[0-9]+ (32|64) bit"));
  for (const auto& agent : agents) EXPECT_EQ(agent, agents[0]);
  EXPECT_EQ(config::get_user_agent(), agents[0]);
}

}  // namespace
