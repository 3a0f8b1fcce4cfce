#ifndef QOR_CLOUD_CLOUD_FS_API_IMPL_H_
#define QOR_CLOUD_CLOUD_FS_API_IMPL_H_

#include <rapidjson/document.h>

#include <cstdint>
#include <memory>
#include <string>

#include "cloud/cloud_fs_api.h"
#include "http.h"

namespace qor {

class session;

// The cloud file-system API over the shared HTTP client. It keeps no state besides its
// references: the session is used only to store the quota that every listing reply carries.
// Safe to use from several threads at once.
class cloud_fs_api_impl : public cloud_fs_api {
 public:
  // `base_url` is the service origin without a trailing slash. Both references must outlive
  // the object.
  cloud_fs_api_impl(qor::session& session, qor::http& http, const std::string& base_url);
  cloud_fs_api_impl(const cloud_fs_api_impl&) = delete;
  cloud_fs_api_impl& operator=(const cloud_fs_api_impl&) = delete;
  ~cloud_fs_api_impl() override;

  void rm(cloud_file_map& files) override;
  void move_to_trash(cloud_file_map& files) override;
  void move_to_trash(std::vector<std::string>& cloud_paths) override;
  void mkdir(std::vector<std::string>& folders) override;
  void mkdir(std::unordered_set<std::string>& folders) override;
  void mv(const std::string& src, const std::string& dst) override;
  void cp(const std::string& src, const std::string& dst) override;

  void browse(const std::string& device, cloud_files& files, int64_t since) override;
  void browse(cloud_files& files, int64_t since) override;
  void browse(const std::string& device, on_file&& callback, int64_t since) override;
  void browse(on_file&& callback, int64_t since) override;
  listing_page browse(on_file&& callback, int64_t since, uint64_t limit, uint64_t offset) override;
  void browse_backup(cloud_files& files, const std::string& device,
                     const std::string& label) override;
  void browse_backup(on_file&& callback, const std::string& device,
                     const std::string& label) override;
  void browse_backup(on_file&& callback, const std::string& device, const std::string& label,
                     uint64_t limit, uint64_t offset) override;
  void browse_backup(cloud_files& music, cloud_files& videos, cloud_files& photos,
                     cloud_files& documents, const std::string& device,
                     const std::string& label) override;
  void no_browse() override;

  void log(int64_t start, int64_t end, bool& browse_required, log_records& records) override;
  void log(int64_t start, int64_t end, dated_log_records& records) override;
  void list_devices(std::vector<qor::device>& devices, const std::string& device) override;

  void hard_link(std::vector<std::pair<std::string, std::string>>& pairs) override;

 private:
  // POSTs the fields to the operation and returns the reply once its code is 200; any other
  // code throws std::logic_error with `failure` (a format holding one "{}") and the code.
  std::unique_ptr<http_response> post_checked(const char* api_path, const http_fields& fields,
                                              bool to_file, const char* failure);

  // Sends a listing request and delivers its rows.
  listing_page list(const char* api_path, const http_fields& fields, bool to_file,
                    const on_file& callback);
  static void parse_quota(qor::session& session, const rapidjson::Value& reply);
  // Hands every live row to `callback`, documents, music, photos, videos in turn; the page counts
  // every row in the category arrays, skipped ones included.
  static listing_page parse_files(const rapidjson::Value& reply, const on_file& callback);
  static listing_page parse_files(const rapidjson::Value& reply, cloud_files& files);
  static listing_page parse_files(const rapidjson::Value& reply, cloud_files& music,
                                  cloud_files& videos, cloud_files& photos, cloud_files& documents);

  void send_request_with_src_dst(const char* api_path, const std::string& src,
                                 const std::string& dst);
  void send_request_with_file_list(const char* api_path, cloud_file_map& files);

  qor::session& session_;
  qor::http& http_;
  const std::string base_url_;
};

}  // namespace qor

#endif  // QOR_CLOUD_CLOUD_FS_API_IMPL_H_
