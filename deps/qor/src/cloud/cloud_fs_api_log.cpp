// The change log and the device list of cloud_fs_api_impl.

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "cloud/api_paths.h"
#include "cloud/cloud_fs_api_impl.h"
#include "cloud/json_util.h"
#include "log.h"
#include "string_utils.h"

namespace qor {

namespace {

// One decoded change-log entry. The action may be a number that matches no enumerator, since
// read_entry casts whatever integer it finds.
struct log_message {
  c_LogActions action;
  uint64_t date;
  std::string item;
  std::string destination;
};

// The result points into the reply's document, so the caller must hold the response while it walks
// the entries. Unlike a missing category in a listing, a missing "logdata" is an error.
const rapidjson::Value& log_data(const rapidjson::Value& reply) {
  const rapidjson::Value* data = json_detail::find_member(reply, "logdata");
  if (data == nullptr || !data->IsArray()) json_detail::throw_missing("logdata");
  return *data;
}

// Reads one "logdata" element, which must be an object; throws json_error.
log_message read_entry(const rapidjson::Value& entry) {
  const rapidjson::Value* text = json_detail::find_member(entry, "logmsg");
  if (text == nullptr || !text->IsString()) json_detail::throw_missing("logmsg");
  // "logmsg" is a string that itself holds JSON, so it is parsed a second time. Passing the length
  // keeps text with an embedded NUL whole.
  const std::unique_ptr<rapidjson::Document> message =
      json_parse(std::string(text->GetString(), text->GetStringLength()));
  log_message out;
  // A message without an integer action has none the callers act on.
  const rapidjson::Value* action = json_detail::find_member(*message, "action");
  out.action =
      static_cast<c_LogActions>(action != nullptr && action->IsInt() ? action->GetInt() : 0);
  const rapidjson::Value* date = json_detail::find_member(entry, "date");
  // A missing or unusable date becomes 0 and does not drop the entry.
  out.date = date != nullptr && date->IsUint64() ? date->GetUint64() : 0;
  // Must be read before the destination, which takes the file's name from it. With no
  // "destination" member, only that name part is left there.
  out.item = json_string_or_empty(*message, "item");
  // The service names the target folder; the moved or copied file keeps its name.
  out.destination = json_string_or_empty(*message, "destination") + after_last(out.item, '/');
  return out;
}

// A device type: an integer, or text starting with a decimal integer.
std::optional<int32_t> device_type(const rapidjson::Value& entry) {
  const rapidjson::Value* type = json_detail::find_member(entry, "type");
  if (type == nullptr) return std::nullopt;
  if (type->IsInt()) return type->GetInt();
  if (!type->IsString()) return std::nullopt;
  const char* text = type->GetString();
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so a stale ERANGE would reject
  // a good number.
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  // An unmoved end pointer means no digits were found. The explicit bounds matter where long has
  // 64 bits: "3000000000" parses there but does not fit. "12abc" gives 12, "abc" gives nothing.
  if (end == text || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
    return std::nullopt;
  }
  return static_cast<int32_t>(value);
}

}  // namespace

void cloud_fs_api_impl::log(int64_t start, int64_t end, bool& browse_required,
                            log_records& records) {
  std::unique_ptr<http_response> reply =
      post_checked(API_LOG, {{"start", std::to_string(start)}, {"end", std::to_string(end)}}, true,
                   "log failed with code: {}");
  try {
    for (const rapidjson::Value& entry : log_data(reply->document).GetArray()) {
      // Elements that are no objects are skipped, but an object with a missing or unreadable
      // "logmsg" throws and ends the call. Records queued before that stay in the deque.
      if (!entry.IsObject()) continue;
      log_message message = read_entry(entry);
      switch (message.action) {
        case log_copy:
        case log_remove:
        case log_move:
          // The strings are moved out, so message must not be read after this.
          records.emplace_front(message.action, std::move(message.item),
                                std::move(message.destination));
          break;
        case log_new_file:
          // The entry's path is dropped here; the caller has to browse to learn which file it was.
          browse_required = true;
          break;
        // Also takes the entries without an integer action, which read_entry gives action 0.
        default:
          break;
      }
    }
  } catch (const json_error& e) {
    throw std::logic_error(e.what());
  }
}

void cloud_fs_api_impl::log(int64_t start, int64_t end, dated_log_records& records) {
  std::unique_ptr<http_response> reply =
      post_checked(API_LOG, {{"start", std::to_string(start)}, {"end", std::to_string(end)}}, true,
                   "Failed with code {}");
  try {
    for (const rapidjson::Value& entry : log_data(reply->document).GetArray()) {
      if (!entry.IsObject()) continue;
      log_message message = read_entry(entry);
      // No filter on the action, so entries with action 0 or an unknown number are queued as well,
      // and those without a usable date carry date 0.
      records.emplace_front(message.action, message.date, std::move(message.item),
                            std::move(message.destination));
    }
  } catch (const json_error& e) {
    throw std::logic_error(e.what());
  }
}

void cloud_fs_api_impl::list_devices(std::vector<qor::device>& devices, const std::string& device) {
  std::unique_ptr<http_response> reply =
      post_checked(API_LIST_DEVICES, {{"device", device}, {"type", "2"}}, false,
                   "list devices failed with code: {}");
  try {
    const rapidjson::Value* found = json_detail::find_member(reply->document, "devices");
    // "devices" is an object keyed by device name, not an array, so each member's name becomes the
    // device and its value holds the details.
    if (found == nullptr || !found->IsObject()) json_detail::throw_missing("devices");
    for (const auto& member : found->GetObject()) {
      qor::device d;
      d.device.assign(member.name.GetString(), member.name.GetStringLength());
      d.friendly_name = json_string_or_empty(member.value, "friendly_name");
      // The type only picks the folder's icon; a bad one must not fail the whole refresh.
      const std::optional<int32_t> type = device_type(member.value);
      if (!type) {
        QOR_LOG_WARN("A device without a numeric type gets type -1");
      }
      // -1 replaces the struct's default of 0, which keeps an unusable type apart from a real type
      // 0.
      d.type = type.value_or(-1);
      devices.push_back(std::move(d));
    }
  } catch (const json_error& e) {
    throw std::logic_error(e.what());
  }
}

}  // namespace qor
