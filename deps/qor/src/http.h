#ifndef QOR_HTTP_H_
#define QOR_HTTP_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "http_response.h"

namespace qor {

class bytes;

// Name and value pairs, kept in the caller's order: form fields, query fields and headers.
using http_fields = std::vector<std::pair<std::string, std::string>>;
// Called during a transfer with (download total, downloaded, upload total, uploaded).
using http_progress = std::function<void(long long, long long, long long, long long)>;
// Receives the reply body chunk by chunk instead of the reply; an exception stops the transfer.
using http_write_callback = std::function<void(void* data, size_t size)>;
// Runs the same request again without interception and returns the reply that replaces the
// current one.
using http_repeat = std::function<http_response*()>;
// Sees every intercepted reply with the transfer result before the caller does.
using http_interceptor = std::function<void(http_response*, int, const http_repeat&)>;

// The system's HTTP client, shared by every thread. An empty std::function argument means the
// argument is not given. `no_intercept` bypasses the interceptor, so that a transport failure
// always throws `qor::http_error`.
class http {
 public:
  virtual ~http() = default;

  // POST of `params`, form-encoded. With `to_file` the body is collected in a temporary file and
  // the reply is a `qor::json_response` parsed from it.
  virtual std::unique_ptr<http_response> post(const std::string& url, const http_fields& params,
                                              const http_fields& headers = {},
                                              const http_progress& progress = {},
                                              const http_write_callback& write = {},
                                              bool no_intercept = false, bool to_file = false) = 0;
  // POST of the raw body to mkurl(url, params). The body is sent in place: the caller keeps it
  // alive until the call returns.
  virtual std::unique_ptr<http_response> post_data_with_params(
      const std::string& url, bytes& body, const http_fields& params,
      const http_fields& headers = {}, const http_progress& progress = {},
      const http_write_callback& write = {}, bool no_intercept = false) = 0;
  // POST of the raw body to url, sent in place.
  virtual std::unique_ptr<http_response> post_data(const std::string& url, bytes& body,
                                                   const http_fields& headers = {},
                                                   const http_progress& progress = {},
                                                   const http_write_callback& write = {},
                                                   bool no_intercept = false) = 0;
  // GET of mkurl(url, params).
  virtual std::unique_ptr<http_response> get(const std::string& url, const http_fields& params,
                                             const http_fields& headers = {},
                                             const http_progress& progress = {},
                                             const http_write_callback& write = {},
                                             bool no_intercept = false) = 0;
  // url unchanged when params is empty, otherwise "url?encoded-pairs" (also when url already
  // holds a query).
  virtual std::string mkurl(const std::string& url, const http_fields& params) = 0;
  // Installed once before the first request; read without a lock afterwards.
  virtual void set_interceptor(const http_interceptor& interceptor) = 0;
  // Headers sent with every request ahead of the request's own.
  virtual void set_injected_headers(const http_fields& headers) = 0;
  // Limits in bytes per second for transfers that start later; 0 removes the limit.
  virtual void set_max_recv_speed(std::uint64_t bytes_per_second) = 0;
  virtual void set_max_send_speed(std::uint64_t bytes_per_second) = 0;
  // Makes `flag` the calling thread's cancel flag, replacing an earlier one of that thread.
  virtual void register_flag_for_current_thread(std::atomic<bool>& flag) = 0;
  // Removes the registry entry that holds `flag`, whatever its thread.
  virtual void unregister_flag(std::atomic<bool>& flag) = 0;
};

}  // namespace qor

#endif  // QOR_HTTP_H_
