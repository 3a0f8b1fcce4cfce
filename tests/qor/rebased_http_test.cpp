/*
 * Checks that rebased_http swaps one origin for another at the start of a URL and leaves other
 * URLs as they are; only the rewriting is exercised, with no request sent.
 */
#include "rebased_http.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/no_network_http.h"

namespace {

TEST(RebasedHttpTest, OnlyUrlsUnderTheBuildsOriginGoElsewhere) {
  testing_support::no_network_http inner;
  qor::rebased_http http(inner, "https://api.example", "https://127.0.0.1:4433");
  const struct {
    const char* url;
    const char* sent;
  } cases[] = {
      {"https://api.example/vestara_api/core/login",
       "https://127.0.0.1:4433/vestara_api/core/login"},
      {"https://api.example/", "https://127.0.0.1:4433/"},
      // Another host that merely starts with the same text.
      {"https://api.example.org/x", "https://api.example.org/x"},
      {"https://api.example", "https://api.example"},
      {"https://other.example/api.example/x", "https://other.example/api.example/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(http.rebase(c.url), c.sent) << c.url;
}

TEST(RebasedHttpTest, SameOriginChangesNothing) {
  testing_support::no_network_http inner;
  qor::rebased_http http(inner, "https://api.example", "https://api.example");
  EXPECT_EQ(http.rebase("https://api.example/x"), "https://api.example/x");
}

}  // namespace
