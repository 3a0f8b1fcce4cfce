/*
 * Fails a transfer at once with std::logic_error, before a response, progress report or write
 * callback can happen, so a test that reaches an unplanned request stops at that very call. The
 * setting calls accept their arguments and keep none of them. With no state behind them, the
 * methods need no particular order.
 */
#include "testing/no_network_http.h"

#include <stdexcept>

namespace testing_support {

std::unique_ptr<qor::http_response> no_network_http::post(
    const std::string&, const qor::http_fields&, const qor::http_fields&, const qor::http_progress&,
    const qor::http_write_callback&, bool, bool) {
  // A logic_error is not a std::runtime_error, so code that catches only the latter lets this one
  // through to the test.
  throw std::logic_error("no network here");
}

std::unique_ptr<qor::http_response> no_network_http::post_data_with_params(
    const std::string&, qor::bytes&, const qor::http_fields&, const qor::http_fields&,
    const qor::http_progress&, const qor::http_write_callback&, bool) {
  throw std::logic_error("no network here");
}

std::unique_ptr<qor::http_response> no_network_http::post_data(const std::string&, qor::bytes&,
                                                               const qor::http_fields&,
                                                               const qor::http_progress&,
                                                               const qor::http_write_callback&,
                                                               bool) {
  throw std::logic_error("no network here");
}

std::unique_ptr<qor::http_response> no_network_http::get(const std::string&,
                                                         const qor::http_fields&,
                                                         const qor::http_fields&,
                                                         const qor::http_progress&,
                                                         const qor::http_write_callback&, bool) {
  throw std::logic_error("no network here");
}

// The parameters are dropped: "/a" with k=v still gives "/a", so they cannot be checked through
// the result.
std::string no_network_http::mkurl(const std::string& url, const qor::http_fields&) { return url; }

void no_network_http::set_interceptor(const qor::http_interceptor&) {}
void no_network_http::set_injected_headers(const qor::http_fields&) {}
void no_network_http::set_max_recv_speed(std::uint64_t) {}
void no_network_http::set_max_send_speed(std::uint64_t) {}
// The reference is not stored, so the flag may end without being unregistered, and setting it
// interrupts nothing here.
void no_network_http::register_flag_for_current_thread(std::atomic<bool>&) {}
void no_network_http::unregister_flag(std::atomic<bool>&) {}

}  // namespace testing_support
