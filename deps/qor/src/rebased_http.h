#ifndef QOR_REBASED_HTTP_H_
#define QOR_REBASED_HTTP_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "http.h"

namespace qor {

// Sends requests meant for the build's service origin to another origin instead, so that one
// build can run against a stand-in whose address is known only at run time. Only URLs that
// start with `from` followed by '/' are changed; every other URL passes unchanged.
class rebased_http : public http {
 public:
  // `from` and `to` are origins without a trailing '/'.
  rebased_http(http& inner, std::string from, std::string to);

  std::unique_ptr<http_response> post(const std::string& url, const http_fields& params,
                                      const http_fields& headers, const http_progress& progress,
                                      const http_write_callback& write, bool no_intercept,
                                      bool to_file) override;
  std::unique_ptr<http_response> post_data_with_params(
      const std::string& url, bytes& body, const http_fields& params, const http_fields& headers,
      const http_progress& progress, const http_write_callback& write, bool no_intercept) override;
  std::unique_ptr<http_response> post_data(const std::string& url, bytes& body,
                                           const http_fields& headers,
                                           const http_progress& progress,
                                           const http_write_callback& write,
                                           bool no_intercept) override;
  std::unique_ptr<http_response> get(const std::string& url, const http_fields& params,
                                     const http_fields& headers, const http_progress& progress,
                                     const http_write_callback& write, bool no_intercept) override;
  std::string mkurl(const std::string& url, const http_fields& params) override;
  void set_interceptor(const http_interceptor& interceptor) override;
  void set_injected_headers(const http_fields& headers) override;
  void set_max_recv_speed(std::uint64_t bytes_per_second) override;
  void set_max_send_speed(std::uint64_t bytes_per_second) override;
  void register_flag_for_current_thread(std::atomic<bool>& flag) override;
  void unregister_flag(std::atomic<bool>& flag) override;

  // `url` as it is sent.
  std::string rebase(const std::string& url) const;

 private:
  http& inner_;
  const std::string from_;
  const std::string to_;
};

}  // namespace qor

#endif  // QOR_REBASED_HTTP_H_
