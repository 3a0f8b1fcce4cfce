// The operations of cloud_fs_api_impl that change the cloud.

#include <stdexcept>
#include <string>

#include "cloud/api_paths.h"
#include "cloud/cloud_fs_api_impl.h"
#include "cloud/json_util.h"
#include "log.h"

namespace qor {

namespace {

constexpr const char* kRequestFailed = "Request failed with code: {}";

}  // namespace

void cloud_fs_api_impl::send_request_with_src_dst(const char* api_path, const std::string& src,
                                                  const std::string& dst) {
  // The reply can be dropped because post_checked has already thrown for any code but 200. The
  // "overwrite" field is what lets mv and cp replace an existing destination.
  post_checked(api_path, {{"src", src}, {"dst", dst}, {"overwrite", "1"}}, false, kRequestFailed);
}

// Puts all the files into one request as repeated "file" fields: three entries give three fields.
// The map keys are not sent. An empty map still makes a request, with no fields.
void cloud_fs_api_impl::send_request_with_file_list(const char* api_path, cloud_file_map& files) {
  http_fields fields;
  fields.reserve(files.size());
  for (const auto& [key, file] : files) {
    // Checked before anything is sent, so a bad map never reaches the service half-done.
    if (!file) throw std::invalid_argument("A file map entry holds no file");
    fields.emplace_back("file", file->cloud_path.str());
  }
  post_checked(api_path, fields, false, kRequestFailed);
}

void cloud_fs_api_impl::rm(cloud_file_map& files) { send_request_with_file_list(API_RM, files); }

void cloud_fs_api_impl::move_to_trash(cloud_file_map& files) {
  send_request_with_file_list(API_MOVE_TO_TRASH, files);
}

void cloud_fs_api_impl::move_to_trash(std::vector<std::string>& cloud_paths) {
  http_fields fields;
  fields.reserve(cloud_paths.size());
  // Paths are copied into the fields, so the caller's vector stays as it was.
  for (const std::string& p : cloud_paths) fields.emplace_back("file", p);
  post_checked(API_MOVE_TO_TRASH, fields, false, kRequestFailed);
}

void cloud_fs_api_impl::mkdir(std::vector<std::string>& folders) {
  http_fields fields;
  fields.reserve(folders.size());
  // The folders are sent in the caller's order, as repeated "dir" fields of one request.
  for (const std::string& f : folders) fields.emplace_back("dir", f);
  post_checked(API_MKDIR, fields, false, kRequestFailed);
}

void cloud_fs_api_impl::mkdir(std::unordered_set<std::string>& folders) {
  http_fields fields;
  fields.reserve(folders.size());
  // A set has no fixed order, so a subfolder may come before its parent in the request. The vector
  // overload keeps the order given.
  for (const std::string& f : folders) fields.emplace_back("dir", f);
  post_checked(API_MKDIR, fields, false, kRequestFailed);
}

void cloud_fs_api_impl::mv(const std::string& src, const std::string& dst) {
  send_request_with_src_dst(API_MV, src, dst);
}

void cloud_fs_api_impl::cp(const std::string& src, const std::string& dst) {
  send_request_with_src_dst(API_CP, src, dst);
}

void cloud_fs_api_impl::hard_link(std::vector<std::pair<std::string, std::string>>& pairs) {
  http_fields fields;
  fields.reserve(pairs.size() * 2);
  // Each src is directly followed by its dst, so two pairs give src, dst, src, dst. The field
  // names repeat, so only the position ties a dst to its src.
  for (const auto& [src, dst] : pairs) {
    fields.emplace_back("src", src);
    fields.emplace_back("dst", dst);
  }
  // This checks the code of the request as a whole; single pairs can still have failed and are
  // looked at below.
  std::unique_ptr<http_response> reply = post_checked(API_SAME_FILE, fields, false, kRequestFailed);
  const rapidjson::Value& document = reply->document;
  // The service names the per-pair members; only their "code" and "description" are read.
  for (const auto& member : document.GetObject()) {
    const rapidjson::Value& result = member.value;
    // Passes over plain members, such as the reply's own "code".
    if (!result.IsObject()) continue;
    // A result without a "code" member counts as a success.
    int code = 200;
    if (json_detail::find_member(result, "code") != nullptr) {
      const std::optional<int> read = json_code(result);
      if (!read) continue;
      code = *read;
    }
    if (code != 200) {
      // Logged and not thrown, so the results of the remaining pairs are still read.
      QOR_LOG_ERROR("HardLink error {}: {}", code, json_string_or_empty(result, "description"));
    }
  }
}

}  // namespace qor
