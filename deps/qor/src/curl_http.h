#ifndef QOR_CURL_HTTP_H_
#define QOR_CURL_HTTP_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "curl_raii_handle.h"
#include "http.h"

namespace qor {

class fs;

// `qor::http` over libcurl's easy interface. Transfers run on the caller's thread, each on an
// easy handle from a pool that keeps connections alive between requests. TLS peer and host
// verification are always on; only http and https URLs are fetched.
//
// The client must outlive every operation running on it: handles out of the pool when it is
// destroyed are not freed.
class curl_http : public http {
 public:
  // `ca_file` names a PEM bundle trusted instead of the system's; empty means the system store.
  curl_http(const std::string& user_agent, fs& fs, const std::string& ca_file = "");
  ~curl_http() override;

  curl_http(const curl_http&) = delete;
  curl_http& operator=(const curl_http&) = delete;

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

  // Replaces the trusted CA bundle for transfers that start later; empty restores the system's.
  void set_ca_file(const std::string& ca_file);
  // A transfer slower than `bytes_per_second` for `seconds` fails with code 28, so that a
  // connection gone silent does not hold its thread forever. Defaults: 1 byte/s for 60 s. The
  // connect phase (TLS handshake included) has its own time-out instead.
  void set_low_speed_limit(long bytes_per_second, long seconds);

 private:
  using setup_function = std::function<void(void* handle)>;

  std::unique_ptr<http_response> request(void* handle, const std::string& url,
                                         const http_fields& headers, const http_progress& progress,
                                         const http_write_callback& write,
                                         const setup_function& setup, bool no_intercept,
                                         bool to_file);
  // Steps of one transfer without interception. Sets `result` to the libcurl result; throws
  // `qor::http_error` for a cancelled transfer, and for any failure when `throw_on_failure`.
  std::unique_ptr<http_response> transfer(void* handle, const std::string& url,
                                          const http_fields& headers, const http_progress& progress,
                                          const http_write_callback& write,
                                          const setup_function& setup, bool to_file,
                                          bool throw_on_failure, int& result);
  curl_raii_handle get_curl_handle_for_thread();
  std::atomic<bool>* flag_of_current_thread();

  std::map<std::thread::id, std::atomic<bool>*> flags_;
  std::mutex flags_mutex_;
  std::mutex pool_mutex_;
  std::deque<void*> pool_;
  const std::string user_agent_;
  fs& fs_;
  std::mutex settings_mutex_;
  std::uint64_t max_send_speed_ = 0;
  std::uint64_t max_recv_speed_ = 0;
  http_interceptor interceptor_;
  http_fields injected_headers_;
  std::string ca_file_;
  long low_speed_limit_ = 1;
  long low_speed_time_ = 60;
};

}  // namespace qor

#endif  // QOR_CURL_HTTP_H_
