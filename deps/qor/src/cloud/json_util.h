#ifndef QOR_CLOUD_JSON_UTIL_H_
#define QOR_CLOUD_JSON_UTIL_H_

#include <rapidjson/document.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cloud/json_error.h"

namespace qor {

// Parses `text` as JSON; throws `qor::json_error` "Failed to parse json \"{}\"" when it is not.
std::unique_ptr<rapidjson::Document> json_parse(const std::string& text);

namespace json_detail {

// The member `key` of `container`, or null when the container is not an object or lacks it.
const rapidjson::Value* find_member(const rapidjson::Value& container, const char* key);
const rapidjson::Value* find_member(const rapidjson::Value::ConstObject& container,
                                    const char* key);
const rapidjson::Value* find_member(const rapidjson::Value::Object& container, const char* key);

[[noreturn]] void throw_missing(const char* key);

template <typename T>
struct member_kind;

template <>
struct member_kind<int> {
  static bool is(const rapidjson::Value& v) { return v.IsInt(); }
  static int get(const rapidjson::Value& v) { return v.GetInt(); }
};

template <>
struct member_kind<const char*> {
  static bool is(const rapidjson::Value& v) { return v.IsString(); }
  static const char* get(const rapidjson::Value& v) { return v.GetString(); }
};

template <>
struct member_kind<rapidjson::Value::ConstObject> {
  static bool is(const rapidjson::Value& v) { return v.IsObject(); }
  static rapidjson::Value::ConstObject get(const rapidjson::Value& v) { return v.GetObject(); }
};

}  // namespace json_detail

// The member `key` of a document or object as a T: int (a number that fits a signed 32-bit
// integer), const char* (a string; valid while the document lives) or
// rapidjson::Value::ConstObject (an object). Throws `qor::json_error`
// "Cant find object for key {}" when the member is missing or of another kind.
template <typename T, typename C>
T json_get(const C& container, const char* key) {
  const rapidjson::Value* member = json_detail::find_member(container, key);
  if (member == nullptr || !json_detail::member_kind<T>::is(*member)) {
    json_detail::throw_missing(key);
  }
  return json_detail::member_kind<T>::get(*member);
}

// The reply member "code": an integer member as it is, or a string member converted as a
// decimal int (leading white space and a sign allowed, the leading number taken, the rest
// ignored). Empty when the member is missing, of another kind, or does not convert.
std::optional<int> json_code(const rapidjson::Value& reply);

// The member `key` as an unsigned 64-bit number: an unsigned integer member as it is, or a
// string member converted as decimal. Empty when missing, of another kind, or not convertible.
std::optional<uint64_t> json_uint64(const rapidjson::Value& container, const char* key);

// The member `key` when it is a string, else an empty text.
std::string json_string_or_empty(const rapidjson::Value& container, const char* key);

}  // namespace qor

#endif  // QOR_CLOUD_JSON_UTIL_H_
