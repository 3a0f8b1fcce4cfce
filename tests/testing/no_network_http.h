/*
 * Declares a concrete base for HTTP fakes: every override has a body, so a derived class replaces
 * just the transfers its test expects and inherits a throwing version of the rest. It adds no data
 * members, which leaves a fake free to keep its own records of requests and settings.
 */
#ifndef TESTING_NO_NETWORK_HTTP_H_
#define TESTING_NO_NETWORK_HTTP_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "http.h"

namespace testing_support {

// An HTTP client without a network: every transfer throws std::logic_error and every setting
// is ignored. Fakes derive from it and serve only the calls their test makes.
class no_network_http : public qor::http {
 public:
  // The response is never null here, because the call does not return; a fake that overrides it
  // decides itself what to return and whether to use the callbacks.
  std::unique_ptr<qor::http_response> post(const std::string& url, const qor::http_fields& params,
                                           const qor::http_fields& headers,
                                           const qor::http_progress& progress,
                                           const qor::http_write_callback& write, bool no_intercept,
                                           bool to_file) override;
  // `body` is a non-const reference, and an override must keep it so to match; this version leaves
  // the caller's bytes untouched.
  std::unique_ptr<qor::http_response> post_data_with_params(
      const std::string& url, qor::bytes& body, const qor::http_fields& params,
      const qor::http_fields& headers, const qor::http_progress& progress,
      const qor::http_write_callback& write, bool no_intercept) override;
  std::unique_ptr<qor::http_response> post_data(const std::string& url, qor::bytes& body,
                                                const qor::http_fields& headers,
                                                const qor::http_progress& progress,
                                                const qor::http_write_callback& write,
                                                bool no_intercept) override;
  std::unique_ptr<qor::http_response> get(const std::string& url, const qor::http_fields& params,
                                          const qor::http_fields& headers,
                                          const qor::http_progress& progress,
                                          const qor::http_write_callback& write,
                                          bool no_intercept) override;
  // The URL unchanged.
  std::string mkurl(const std::string& url, const qor::http_fields& params) override;
  // Accepted but never run by this class, so a fake that should exercise interception has to
  // override this and keep the interceptor itself.
  void set_interceptor(const qor::http_interceptor& interceptor) override;
  void set_injected_headers(const qor::http_fields& headers) override;
  void set_max_recv_speed(std::uint64_t bytes_per_second) override;
  void set_max_send_speed(std::uint64_t bytes_per_second) override;
  // Takes the flag by reference; an override that stores it must drop it in unregister_flag before
  // the flag's lifetime ends.
  void register_flag_for_current_thread(std::atomic<bool>& flag) override;
  void unregister_flag(std::atomic<bool>& flag) override;
};

}  // namespace testing_support

#endif  // TESTING_NO_NETWORK_HTTP_H_
