/*
 * Forwards each call to another http object and swaps the origin of the URL on the way. The
 * request methods pass their URL through `rebase` and hand the other arguments on untouched, while
 * settings, flags and `mkurl` go straight to the inner object. Only a reference to that object is
 * held, so it must outlive this one, and a setting made here is made on the inner object itself.
 */
#include "rebased_http.h"

#include <utility>

namespace qor {

// The added '/' ends the match at the origin's boundary: with `from` "host", "host/x" matches, but
// "host2/x" and a bare "host" do not.
rebased_http::rebased_http(http& inner, std::string from, std::string to)
    : inner_(inner), from_(std::move(from) + "/"), to_(std::move(to) + "/") {}

std::string rebased_http::rebase(const std::string& url) const {
  // A URL shorter than `from_` compares unequal and so passes unchanged.
  if (from_ == to_ || url.compare(0, from_.size(), from_) != 0) return url;
  // Both origins end in '/', so the rest follows directly: from "a" to "b", "a/x/y" becomes "b/"
  // plus "x/y".
  return to_ + url.substr(from_.size());
}

std::unique_ptr<http_response> rebased_http::post(const std::string& url, const http_fields& params,
                                                  const http_fields& headers,
                                                  const http_progress& progress,
                                                  const http_write_callback& write,
                                                  bool no_intercept, bool to_file) {
  return inner_.post(rebase(url), params, headers, progress, write, no_intercept, to_file);
}

std::unique_ptr<http_response> rebased_http::post_data_with_params(
    const std::string& url, bytes& body, const http_fields& params, const http_fields& headers,
    const http_progress& progress, const http_write_callback& write, bool no_intercept) {
  // `body` travels on by reference, so the inner object works on the caller's own buffer.
  return inner_.post_data_with_params(rebase(url), body, params, headers, progress, write,
                                      no_intercept);
}

std::unique_ptr<http_response> rebased_http::post_data(const std::string& url, bytes& body,
                                                       const http_fields& headers,
                                                       const http_progress& progress,
                                                       const http_write_callback& write,
                                                       bool no_intercept) {
  return inner_.post_data(rebase(url), body, headers, progress, write, no_intercept);
}

std::unique_ptr<http_response> rebased_http::get(const std::string& url, const http_fields& params,
                                                 const http_fields& headers,
                                                 const http_progress& progress,
                                                 const http_write_callback& write,
                                                 bool no_intercept) {
  return inner_.get(rebase(url), params, headers, progress, write, no_intercept);
}

std::string rebased_http::mkurl(const std::string& url, const http_fields& params) {
  // No rebasing here; a URL built this way is changed when it is passed to a request method.
  return inner_.mkurl(url, params);
}

void rebased_http::set_interceptor(const http_interceptor& interceptor) {
  inner_.set_interceptor(interceptor);
}

void rebased_http::set_injected_headers(const http_fields& headers) {
  inner_.set_injected_headers(headers);
}

void rebased_http::set_max_recv_speed(std::uint64_t bytes_per_second) {
  inner_.set_max_recv_speed(bytes_per_second);
}

void rebased_http::set_max_send_speed(std::uint64_t bytes_per_second) {
  inner_.set_max_send_speed(bytes_per_second);
}

void rebased_http::register_flag_for_current_thread(std::atomic<bool>& flag) {
  // Runs on the caller's thread, so the current thread is the same one for the inner object.
  inner_.register_flag_for_current_thread(flag);
}

void rebased_http::unregister_flag(std::atomic<bool>& flag) { inner_.unregister_flag(flag); }

}  // namespace qor
