#include "cloud/cloud_fs_api_impl.h"

#include <fmt/format.h>

#include <stdexcept>

#include "cloud/json_util.h"

namespace qor {

cloud_fs_api_impl::cloud_fs_api_impl(qor::session& session, qor::http& http,
                                     const std::string& base_url)
    : session_(session), http_(http), base_url_(base_url) {}

cloud_fs_api_impl::~cloud_fs_api_impl() = default;

std::unique_ptr<http_response> cloud_fs_api_impl::post_checked(const char* api_path,
                                                               const http_fields& fields,
                                                               bool to_file, const char* failure) {
  // No headers of its own: the session header is injected by the client, and the interceptor
  // renews an expired session and waits out a lost connection before the reply gets here.
  std::unique_ptr<http_response> reply =
      http_.post(base_url_ + "/" + api_path, fields, {}, {}, {}, false, to_file);
  // A missing or unreadable code, or a body that is not JSON, counts as 0 and fails.
  const int code = json_code(reply->document).value_or(0);
  if (code != 200) {
    throw std::logic_error(fmt::format(fmt::runtime(failure), code));
  }
  return reply;
}

}  // namespace qor
