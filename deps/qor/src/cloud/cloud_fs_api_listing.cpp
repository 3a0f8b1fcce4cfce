// The listing operations of cloud_fs_api_impl: browse, browse_backup and no_browse.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "bytes.h"
#include "cloud/api_paths.h"
#include "cloud/cloud_fs_api_impl.h"
#include "cloud/json_util.h"
#include "cloud/session.h"
#include "cloud/user.h"

namespace qor {

namespace {

constexpr const char* kBrowseFailed = "browse failed with code: {}";

// Categories in the order their rows are delivered.
constexpr std::pair<const char*, c_FileType> kCategories[] = {
    {"documents", type_documents},
    {"music", type_music},
    {"photos", type_photos},
    {"videos", type_videos},
};

// A missing, negative, fractional or quoted number reads as 0, so one odd field does not fail the
// whole listing.
uint64_t uint64_or_zero(const rapidjson::Value& row, const char* key) {
  const rapidjson::Value* member = json_detail::find_member(row, key);
  return member != nullptr && member->IsUint64() ? member->GetUint64() : 0;
}

// Numbers beyond 32 bits read as 0 too. For "flags", 0 leaves the kUnencrypted bit clear, so
// make_file treats such a row as encrypted.
int32_t int_or_zero(const rapidjson::Value& row, const char* key) {
  const rapidjson::Value* member = json_detail::find_member(row, key);
  return member != nullptr && member->IsInt() ? member->GetInt() : 0;
}

// A missing or null member means the file is live. Any other value, even 0 or an empty string,
// counts as trashed.
bool in_trash(const rapidjson::Value& row) {
  const rapidjson::Value* since = json_detail::find_member(row, "in_trash_since");
  return since != nullptr && !since->IsNull();
}

std::unique_ptr<cloud_file> make_file(const rapidjson::Value& row) {
  auto file = std::make_unique<cloud_file>();
  file->cloud_path = json_string_or_empty(row, "file");
  file->size = uint64_or_zero(row, "file_size");
  file->modified = uint64_or_zero(row, "last_modified");
  file->md5 = json_string_or_empty(row, "md5");
  file->flags = int_or_zero(row, "flags");
  const bool encrypted = (file->flags & cloud_file::kUnencrypted) == 0;
  // Declared outside the branch because the thumbnail shares it: file and thumbnail have an IV
  // each but the same associated data.
  std::string adata;
  if (encrypted) {
    adata = json_string_or_empty(row, "adata");
    // This constructor leaves the key empty, which stands for the user's key.
    file->attributes =
        std::make_unique<crypto_attributes>(bytes(json_string_or_empty(row, "iv")), adata);
  }
  // A nonzero size is the sign that the row has a thumbnail; with 0 or no size, none is made.
  const uint64_t thumb_size = uint64_or_zero(row, "thumb_480_file_size");
  if (thumb_size != 0) {
    file->thumbnail = std::make_unique<thumbnail>();
    file->thumbnail->cloud_path = json_string_or_empty(row, "thumb_480");
    if (encrypted) {
      file->thumbnail->size = thumb_size;
      file->thumbnail->attributes = std::make_unique<crypto_attributes>(
          bytes(json_string_or_empty(row, "thumb_480_iv")), adata);
    }
  }
  return file;
}

// Mixes one row's cloud path into 64 bits that sum up well: the sum of a page does not depend
// on the order of its rows.
uint64_t row_digest(const rapidjson::Value& row) {
  // A row that is no object is digested as an empty path, because parse_files mixes in each row
  // before it decides to skip it.
  const std::string path = row.IsObject() ? json_string_or_empty(row, "file") : std::string();
  // std::hash promises equal results only within one run of the program, so digests must not be
  // stored or compared between runs. The shifts and multiplications spread its bits, since plain
  // hashes may be too regular to add up.
  uint64_t x = std::hash<std::string>()(path) + 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// The returned callback keeps a reference to the vector, which must therefore outlive it. It takes
// each file over by moving the pointer.
on_file append_to(cloud_files& files) {
  return [&files](std::unique_ptr<cloud_file>&& file, c_FileType) {
    files.push_back(std::move(file));
  };
}

}  // namespace

listing_page cloud_fs_api_impl::parse_files(const rapidjson::Value& reply,
                                            const on_file& callback) {
  listing_page page;
  for (const auto& [key, type] : kCategories) {
    const rapidjson::Value* array = json_detail::find_member(reply, key);
    // A category that is absent or not an array counts as empty; the others are still delivered.
    if (array == nullptr || !array->IsArray()) continue;
    for (const rapidjson::Value& row : array->GetArray()) {
      // Counting comes before the skip below. Three rows of which two are trashed give rows = 3
      // and one callback.
      ++page.rows;
      // Unsigned addition wraps around and gives the same sum in any order. Unlike XOR, it does
      // not let two equal rows cancel out.
      page.digest += row_digest(row);
      if (!row.IsObject() || in_trash(row)) continue;
      std::unique_ptr<cloud_file> file = make_file(row);
      callback(std::move(file), type);
    }
  }
  return page;
}

listing_page cloud_fs_api_impl::parse_files(const rapidjson::Value& reply, cloud_files& files) {
  return parse_files(reply, append_to(files));
}

listing_page cloud_fs_api_impl::parse_files(const rapidjson::Value& reply, cloud_files& music,
                                            cloud_files& videos, cloud_files& photos,
                                            cloud_files& documents) {
  // The switch must cover each type in kCategories. A category added there without a case here
  // would have its files destroyed when the lambda returns.
  return parse_files(reply, [&](std::unique_ptr<cloud_file>&& file, c_FileType type) {
    switch (type) {
      case type_music:
        music.push_back(std::move(file));
        break;
      case type_videos:
        videos.push_back(std::move(file));
        break;
      case type_photos:
        photos.push_back(std::move(file));
        break;
      case type_documents:
        documents.push_back(std::move(file));
        break;
    }
  });
}

// The total is a top-level member of the reply, while the used bytes sit inside "disk_usage". The
// two are stored together or not at all: if either is missing, the user keeps the earlier quota.
void cloud_fs_api_impl::parse_quota(qor::session& session, const rapidjson::Value& reply) {
  const rapidjson::Value* usage = json_detail::find_member(reply, "disk_usage");
  if (usage == nullptr || !usage->IsObject()) return;
  // Text that is not a decimal number counts as missing: one odd quota field must not fail
  // every cache refresh.
  const std::optional<uint64_t> total = json_uint64(reply, "disk_quota");
  const std::optional<uint64_t> used = json_uint64(*usage, "bytes");
  if (!total || !used) return;
  session.get_user()->set_quota(*total, *used);
}

listing_page cloud_fs_api_impl::list(const char* api_path, const http_fields& fields, bool to_file,
                                     const on_file& callback) {
  // Outside the try block, so HTTP client errors and the failure for a bad code reach the caller
  // unchanged.
  std::unique_ptr<http_response> reply = post_checked(api_path, fields, to_file, kBrowseFailed);
  try {
    // The quota goes first: it is already stored when the callback sees the first row, and it
    // stays stored if reading the rows throws.
    parse_quota(session_, reply->document);
    return parse_files(reply->document, callback);
  } catch (const json_error& e) {
    // Callers are promised std::logic_error, so the parser's own error type is not let out. Rows
    // delivered before the error are not taken back.
    throw std::logic_error(e.what());
  }
}

void cloud_fs_api_impl::browse(const std::string& device, cloud_files& files, int64_t since) {
  list(API_BROWSE, {{"device", device}, {"since", std::to_string(since)}}, true, append_to(files));
}

void cloud_fs_api_impl::browse(cloud_files& files, int64_t since) {
  list(API_BROWSE, {{"since", std::to_string(since)}}, true, append_to(files));
}

void cloud_fs_api_impl::browse(const std::string& device, on_file&& callback, int64_t since) {
  list(API_BROWSE, {{"device", device}, {"since", std::to_string(since)}}, true, callback);
}

// The callback is used by reference and not moved from. It runs on the calling thread, and only
// until list returns.
void cloud_fs_api_impl::browse(on_file&& callback, int64_t since) {
  list(API_BROWSE, {{"since", std::to_string(since)}}, true, callback);
}

// Makes one request per call. The caller advances the offset itself and judges from the returned
// page whether to go on. Unlike the unpaged listings, the paged ones pass false for to_file.
listing_page cloud_fs_api_impl::browse(on_file&& callback, int64_t since, uint64_t limit,
                                       uint64_t offset) {
  return list(API_BROWSE,
              {{"since", std::to_string(since)},
               {"limit", std::to_string(limit)},
               {"offset", std::to_string(offset)}},
              false, callback);
}

void cloud_fs_api_impl::browse_backup(cloud_files& files, const std::string& device,
                                      const std::string& label) {
  list(API_BACKUP_BROWSE, {{"device", device}, {"label", label}}, true, append_to(files));
}

void cloud_fs_api_impl::browse_backup(on_file&& callback, const std::string& device,
                                      const std::string& label) {
  list(API_BACKUP_BROWSE, {{"device", device}, {"label", label}}, true, callback);
}

void cloud_fs_api_impl::browse_backup(on_file&& callback, const std::string& device,
                                      const std::string& label, uint64_t limit, uint64_t offset) {
  list(API_BACKUP_BROWSE,
       {{"device", device},
        {"label", label},
        {"limit", std::to_string(limit)},
        {"offset", std::to_string(offset)}},
       false, callback);
}

// Takes the same steps as list, but ends in the overload of parse_files that sorts by category.
// The four vectors have the same type, so swapped arguments would compile and misfile everything.
void cloud_fs_api_impl::browse_backup(cloud_files& music, cloud_files& videos, cloud_files& photos,
                                      cloud_files& documents, const std::string& device,
                                      const std::string& label) {
  std::unique_ptr<http_response> reply =
      post_checked(API_BACKUP_BROWSE, {{"device", device}, {"label", label}}, true, kBrowseFailed);
  try {
    parse_quota(session_, reply->document);
    parse_files(reply->document, music, videos, photos, documents);
  } catch (const json_error& e) {
    throw std::logic_error(e.what());
  }
}

// Only the quota is read from the reply; file rows would be ignored. A reply without a usable
// quota is no error and leaves the user's quota as it was.
void cloud_fs_api_impl::no_browse() {
  std::unique_ptr<http_response> reply =
      post_checked(API_BROWSE, {{"no_browse", "no_browse"}}, false, kBrowseFailed);
  try {
    parse_quota(session_, reply->document);
  } catch (const json_error& e) {
    throw std::logic_error(e.what());
  }
}

}  // namespace qor
