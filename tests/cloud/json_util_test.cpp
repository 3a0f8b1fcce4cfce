/*
 * Pins down how strictly JSON from the service is read. Parsing and typed member access raise
 * json_error with a fixed text, while reading the code member is lenient and gives an empty
 * optional when no int can be made of it. Callers can therefore test for a code without catching
 * anything.
 */
#include "cloud/json_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(JsonUtil, ParseReturnsDocumentOrRaisesWithTheText) {
  const auto doc = qor::json_parse(R"({"a":{"b":1}})");
  ASSERT_TRUE(doc->IsObject());
  EXPECT_EQ(qor::json_get<int>(qor::json_get<rapidjson::Value::ConstObject>(*doc, "a"), "b"), 1);
  // Text after a complete value is refused just like a cut-off object, and the message quotes the
  // input unchanged, even when it is empty.
  for (const char* text : {"", "{", "not json", "{\"a\":1} trailing"}) {
    SCOPED_TRACE(text);
    try {
      qor::json_parse(text);
      ADD_FAILURE() << "parsed";
    } catch (const qor::json_error& e) {
      EXPECT_EQ(e.what(), "Failed to parse json \"" + std::string(text) + "\"");
    }
  }
}

TEST(JsonUtil, GetNeedsTheMemberOfTheRightKind) {
  const auto doc = qor::json_parse(
      R"({"i":-7,"big":3000000000,"d":2.5,"s":"text","b":true,"o":{"x":"y"},"n":null})");
  EXPECT_EQ(qor::json_get<int>(*doc, "i"), -7);
  EXPECT_STREQ(qor::json_get<const char*>(*doc, "s"), "text");
  const auto object = qor::json_get<rapidjson::Value::ConstObject>(*doc, "o");
  EXPECT_STREQ(qor::json_get<const char*>(object, "x"), "y");

  // A member of the wrong kind gives the same message as a missing one. 3000000000 is refused
  // because it exceeds 2147483647, the largest 32-bit int, rather than being wrapped.
  const std::pair<const char*, const char*> refused_int[] = {
      {"big", "Cant find object for key big"}, {"d", "Cant find object for key d"},
      {"s", "Cant find object for key s"},     {"b", "Cant find object for key b"},
      {"n", "Cant find object for key n"},     {"missing", "Cant find object for key missing"}};
  for (const auto& [key, message] : refused_int) {
    SCOPED_TRACE(key);
    try {
      qor::json_get<int>(*doc, key);
      ADD_FAILURE() << "read";
    } catch (const qor::json_error& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
  EXPECT_THROW(qor::json_get<const char*>(*doc, "i"), qor::json_error);
  EXPECT_THROW(qor::json_get<rapidjson::Value::ConstObject>(*doc, "s"), qor::json_error);
  // Not an object at all.
  EXPECT_THROW(qor::json_get<int>(*qor::json_parse("[1]"), "0"), qor::json_error);
}

TEST(JsonUtil, CodeConvertsIntegersAndLeadingDecimalText) {
  // Text is read as optional blanks, an optional sign and digits, stopping at the first other
  // character, so "  -26 locked" gives -26. 2147483648 is one past the int range and gives
  // nothing, as does 2.0, which JSON parses as a double.
  const std::pair<const char*, std::optional<int>> cases[] = {
      {R"({"code":200})", 200},
      {R"({"code":-403})", -403},
      {R"({"code":"200"})", 200},
      {R"({"code":"  -26 locked"})", -26},
      {R"({"code":"+200"})", 200},
      {R"({"code":"2147483647"})", 2147483647},
      {R"({"code":"2147483648"})", std::nullopt},
      {R"({"code":3000000000})", std::nullopt},
      {R"({"code":"x200"})", std::nullopt},
      {R"({"code":""})", std::nullopt},
      {R"({"code":"-"})", std::nullopt},
      {R"({"code":2.0})", std::nullopt},
      {R"({"code":[200]})", std::nullopt},
      {R"({})", std::nullopt},
      {R"("200")", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(qor::json_code(*qor::json_parse(text)), expected);
  }
}

}  // namespace
