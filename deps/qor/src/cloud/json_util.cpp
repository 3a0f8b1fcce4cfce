/*
 * Parses JSON text with RapidJSON and reads members from it leniently: a missing member, or one of
 * an unusable kind, gives an empty optional or string instead of an error. Only json_parse and
 * throw_missing raise json_error. The readers look members up through find_member, whose pointers
 * refer into the document and so last no longer than it does.
 */
#include "cloud/json_util.h"

#include <fmt/format.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace qor {

std::unique_ptr<rapidjson::Document> json_parse(const std::string& text) {
  auto document = std::make_unique<rapidjson::Document>();
  document->Parse(text.c_str(), text.size());
  if (document->HasParseError()) {
    throw json_error(fmt::format("Failed to parse json \"{}\"", text));
  }
  return document;
}

namespace json_detail {

const rapidjson::Value* find_member(const rapidjson::Value& container, const char* key) {
  // RapidJSON asserts when FindMember is used on anything but an object, and json_parse accepts
  // any root, such as an array.
  if (!container.IsObject()) return nullptr;
  return find_member(container.GetObject(), key);
}

const rapidjson::Value* find_member(const rapidjson::Value::ConstObject& container,
                                    const char* key) {
  const auto it = container.FindMember(key);
  return it == container.MemberEnd() ? nullptr : &it->value;
}

const rapidjson::Value* find_member(const rapidjson::Value::Object& container, const char* key) {
  const auto it = container.FindMember(key);
  return it == container.MemberEnd() ? nullptr : &it->value;
}

void throw_missing(const char* key) {
  throw json_error(fmt::format("Cant find object for key {}", key));
}

}  // namespace json_detail

// The number 7 and the strings "7" and "7 items" all give 7; 7.5 and "x" give nothing.
std::optional<int> json_code(const rapidjson::Value& reply) {
  const rapidjson::Value* code = json_detail::find_member(reply, "code");
  if (code == nullptr) return std::nullopt;
  if (code->IsInt()) return code->GetInt();
  if (!code->IsString()) return std::nullopt;
  // strtol stops at an embedded NUL, which leaves only the leading text, as intended.
  const char* text = code->GetString();
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  // long is wider than int on 64-bit Linux, so a string such as "3000000000" passes strtol and has
  // to be caught here.
  if (end == text || errno == ERANGE || value < INT_MIN || value > INT_MAX) return std::nullopt;
  return static_cast<int>(value);
}

std::optional<uint64_t> json_uint64(const rapidjson::Value& container, const char* key) {
  const rapidjson::Value* member = json_detail::find_member(container, key);
  if (member == nullptr) return std::nullopt;
  if (member->IsUint64()) return member->GetUint64();
  if (!member->IsString()) return std::nullopt;
  const char* text = member->GetString();
  // stoull would take "-1" as the largest value; a quota is never negative.
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  if (*p == '-') return std::nullopt;
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success, so an older ERANGE would
  // refuse a good number.
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text || errno == ERANGE) return std::nullopt;
  return static_cast<uint64_t>(value);
}

std::string json_string_or_empty(const rapidjson::Value& container, const char* key) {
  const rapidjson::Value* member = json_detail::find_member(container, key);
  if (member == nullptr || !member->IsString()) return std::string();
  // The explicit length keeps text that follows an embedded NUL.
  return std::string(member->GetString(), member->GetStringLength());
}

}  // namespace qor
