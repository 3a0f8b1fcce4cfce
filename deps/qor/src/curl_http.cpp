/*
 * Performs HTTP requests through libcurl for many threads, using easy handles drawn from a shared
 * pool. The public calls build the URL and a setup function for the body, and pass both to
 * request, which runs transfer and lets an optional interceptor look at the outcome and repeat it.
 * Each transfer resets its handle, takes a fresh copy of the shared settings and sends the reply
 * to a callback, a temporary file or memory. Settings, cancel flags and the pool have a mutex
 * each, and none of these is held while data moves.
 */
#include "curl_http.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <utility>

#include "bytes.h"
#include "file_error.h"
#include "fs.h"
#include "http_error.h"
#include "json_response.h"
#include "log.h"
#include "path.h"
#include "platform_paths.h"
#include "uuid.h"

namespace qor {

namespace {

// Limits the connection phase only. A transfer that stalls later is ended by the low-speed
// settings, as no limit on total time is set.
constexpr long kConnectTimeoutSeconds = 120;
constexpr long kReceiveBufferBytes = 256 * 1024;
constexpr long kKeepAliveIdleSeconds = 60;
constexpr long kKeepAliveIntervalSeconds = 30;
// URLs such as the update package's come from service replies; nothing else may be fetched.
constexpr const char* kAllowedProtocols = "http,https";

struct header_list_deleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using header_list = std::unique_ptr<curl_slist, header_list_deleter>;

// What the C callbacks of one transfer reach. An exception of a caller's callback is kept here
// and rethrown after the transfer, so that it never unwinds through libcurl.
struct transfer_context {
  // All pointers are borrowed and must outlive the transfer. Exactly one of write, body and file
  // is set, matching the write function that was installed.
  const http_progress* progress = nullptr;
  std::atomic<bool>* flag = nullptr;
  const http_write_callback* write = nullptr;
  std::string* body = nullptr;
  FILE* file = nullptr;
  std::exception_ptr error;
};

// The code appears in the text and is also passed to http_error separately, so callers can test
// for a cancelled transfer (42) without parsing the message.
std::string curl_message(int code) {
  return fmt::format("Curl: {}, {}", code, curl_easy_strerror(static_cast<CURLcode>(code)));
}

[[noreturn]] void throw_curl_error(int code) { throw http_error(curl_message(code), code); }

// Query strings carry request fields; they stay out of the log.
std::string url_for_log(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

std::string escape(CURL* handle, const std::string& text) {
  if (text.empty()) return text;
  char* escaped = curl_easy_escape(handle, text.data(), static_cast<int>(text.size()));
  if (escaped == nullptr) throw std::bad_alloc();
  std::string result(escaped);
  curl_free(escaped);
  return result;
}

// Names and values are escaped one by one, so separators inside them survive: the fields a = "1 2"
// and b = "x&y" give "a=1%202&b=x%26y".
std::string encode_fields(CURL* handle, const http_fields& fields) {
  std::string encoded;
  for (const auto& [name, value] : fields) {
    if (!encoded.empty()) encoded += '&';
    encoded += fmt::format("{}={}", escape(handle, name), escape(handle, value));
  }
  return encoded;
}

// libcurl does not copy the data given to CURLOPT_POSTFIELDS, so it must stay valid and unchanged
// until the transfer ends. The explicit size lets a body contain zero bytes, where libcurl would
// otherwise stop at the first one.
void set_post_body(CURL* handle, const char* data, curl_off_t size) {
  curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, size);
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, data);
}

// The temporary file a file-bound reply is collected in. It is created exclusively and private
// to the user, since the shared temporary folder is writable by others, and removed unless a
// reply took it over.
class spool_file {
 public:
  explicit spool_file(fs& file_system)
      : fs_(file_system),
        path_(fmt::format("{}{}cloud-{}.tmp", get_temp_path().str(), "/", gen_uuid())) {
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // Set only once the exclusive open has succeeded, so a file that already existed under this
      // name is never removed by this object.
      created_ = true;
      file_ = fdopen(fd, "wb");
      if (file_ == nullptr) ::close(fd);
    }
    if (file_ == nullptr) {
      // errno is saved before the clean-up can overwrite it. The clean-up is called by hand
      // because a constructor that throws gets no destructor call.
      int error = errno;
      remove();
      throw file_error(
          fmt::format("{}: Failed to open for writing ({})", path_, std::strerror(error)));
    }
  }
  ~spool_file() {
    if (file_ != nullptr) fclose(file_);
    if (!kept_) remove();
  }
  spool_file(const spool_file&) = delete;
  spool_file& operator=(const spool_file&) = delete;

  FILE* get() const { return file_; }
  const std::string& path_text() const { return path_; }
  // False when buffered data could not be written out.
  bool close() {
    // The pointer is cleared before fclose, because a stream is gone even when closing it fails
    // and the destructor must not close it again. A stream that is already closed counts as
    // success.
    FILE* file = std::exchange(file_, nullptr);
    return file == nullptr || fclose(file) == 0;
  }
  void keep() { kept_ = true; }

 private:
  void remove() {
    if (created_) fs_.rm(path(path_));
  }

  fs& fs_;
  std::string path_;
  FILE* file_ = nullptr;
  bool created_ = false;
  bool kept_ = false;
};

}  // namespace

int dispatcher_progress_callback(void* data, curl_off_t dltotal, curl_off_t dlnow,
                                 curl_off_t ultotal, curl_off_t ulnow);
size_t dispatcher_write_to_callback(char* ptr, size_t size, size_t nmemb, void* data);
size_t dispatcher_write_to_string(char* ptr, size_t size, size_t nmemb, void* data);
size_t dispatcher_write_to_file(char* ptr, size_t size, size_t nmemb, void* data);

// A non-zero return makes libcurl abort with CURLE_ABORTED_BY_CALLBACK. The caller's progress
// function runs first and the cancel flag is read after it, so a raised flag ends the transfer at
// the next progress call even when no progress function was given.
int dispatcher_progress_callback(void* data, curl_off_t dltotal, curl_off_t dlnow,
                                 curl_off_t ultotal, curl_off_t ulnow) {
  auto* context = static_cast<transfer_context*>(data);
  if (context->progress != nullptr) {
    try {
      (*context->progress)(dltotal, dlnow, ultotal, ulnow);
    } catch (...) {
      context->error = std::current_exception();
      return 1;
    }
  }
  return context->flag != nullptr && context->flag->load() ? 1 : 0;
}

size_t dispatcher_write_to_callback(char* ptr, size_t size, size_t nmemb, void* data) {
  auto* context = static_cast<transfer_context*>(data);
  const size_t count = size * nmemb;
  try {
    (*context->write)(ptr, count);
  } catch (...) {
    // A short count makes libcurl stop the transfer, so a failed write never ends as success.
    context->error = std::current_exception();
    return 0;
  }
  return count;
}

// Collects the whole reply in memory. Running out of memory is caught here like any other
// exception, and the short count then stops the transfer.
size_t dispatcher_write_to_string(char* ptr, size_t size, size_t nmemb, void* data) {
  auto* context = static_cast<transfer_context*>(data);
  const size_t count = size * nmemb;
  try {
    context->body->append(ptr, count);
  } catch (...) {
    context->error = std::current_exception();
    return 0;
  }
  return count;
}

// With an item size of 1, fwrite returns bytes. A full disk therefore yields a short count, which
// libcurl turns into CURLE_WRITE_ERROR.
size_t dispatcher_write_to_file(char* ptr, size_t size, size_t nmemb, void* data) {
  auto* context = static_cast<transfer_context*>(data);
  return fwrite(ptr, 1, size * nmemb, context->file);
}

curl_http::curl_http(const std::string& user_agent, fs& fs, const std::string& ca_file)
    : user_agent_(user_agent), fs_(fs), ca_file_(ca_file) {
  curl_global_init(CURL_GLOBAL_ALL);
}

// Frees only the handles lying in the pool at this moment, so all requests must have finished
// before the object is destroyed.
curl_http::~curl_http() {
  std::lock_guard<std::mutex> lock(pool_mutex_);
  for (void* handle : pool_) curl_easy_cleanup(handle);
  pool_.clear();
}

std::unique_ptr<http_response> curl_http::post(const std::string& url, const http_fields& params,
                                               const http_fields& headers,
                                               const http_progress& progress,
                                               const http_write_callback& write, bool no_intercept,
                                               bool to_file) {
  QOR_LOG_INFO("POST -> {}", url_for_log(url));
  curl_raii_handle handle = get_curl_handle_for_thread();
  // Encoded once, so that repeats send the same text.
  std::optional<std::string> form;
  // The text is built on first use because escaping needs a handle. It lives outside the lambda
  // since libcurl keeps only a pointer to it, and a repeat needs it again.
  setup_function setup = [&form, &params](void* h) {
    if (!form) form = encode_fields(h, params);
    set_post_body(h, form->c_str(), static_cast<curl_off_t>(form->size()));
  };
  auto reply = request(handle.get(), url, headers, progress, write, setup, no_intercept, to_file);
  QOR_LOG_INFO("POST <- {}", reply->code);
  return reply;
}

// The fields go into the query string and the bytes become the body. `body` is read again on a
// repeat, so it must not change before this call returns.
std::unique_ptr<http_response> curl_http::post_data_with_params(
    const std::string& url, bytes& body, const http_fields& params, const http_fields& headers,
    const http_progress& progress, const http_write_callback& write, bool no_intercept) {
  const std::string full_url = mkurl(url, params);
  curl_raii_handle handle = get_curl_handle_for_thread();
  setup_function setup = [&body](void* h) {
    // A null body pointer would make libcurl read the body from its read callback (stdin).
    const char* data = body.get() != nullptr ? reinterpret_cast<const char*>(body.get()) : "";
    set_post_body(h, data, static_cast<curl_off_t>(body.size()));
  };
  return request(handle.get(), full_url, headers, progress, write, setup, no_intercept, false);
}

std::unique_ptr<http_response> curl_http::post_data(const std::string& url, bytes& body,
                                                    const http_fields& headers,
                                                    const http_progress& progress,
                                                    const http_write_callback& write,
                                                    bool no_intercept) {
  QOR_LOG_INFO("POST -> {}", url_for_log(url));
  QOR_LOG_INFO("DATA count: {}", body.size());
  curl_raii_handle handle = get_curl_handle_for_thread();
  setup_function setup = [&body](void* h) {
    const char* data = body.get() != nullptr ? reinterpret_cast<const char*>(body.get()) : "";
    set_post_body(h, data, static_cast<curl_off_t>(body.size()));
  };
  auto reply = request(handle.get(), url, headers, progress, write, setup, no_intercept, false);
  QOR_LOG_INFO("POST <- {}", reply->code);
  return reply;
}

std::unique_ptr<http_response> curl_http::get(const std::string& url, const http_fields& params,
                                              const http_fields& headers,
                                              const http_progress& progress,
                                              const http_write_callback& write, bool no_intercept) {
  const std::string full_url = mkurl(url, params);
  QOR_LOG_DEBUG("GET -> {}", url_for_log(full_url));
  curl_raii_handle handle = get_curl_handle_for_thread();
  // With an empty setup function the freshly reset handle keeps libcurl's default method, which is
  // GET.
  return request(handle.get(), full_url, headers, progress, write, {}, no_intercept, false);
}

// `url` must not have a query of its own, because a "?" is put in front of the fields: ".../list"
// with a = "1" becomes ".../list?a=1". Without fields the URL is returned unchanged.
std::string curl_http::mkurl(const std::string& url, const http_fields& params) {
  if (params.empty()) return url;
  curl_raii_handle handle = get_curl_handle_for_thread();
  return fmt::format("{}?{}", url, encode_fields(handle.get(), params));
}

// Takes no lock, unlike the setters below, so it must be called before other threads start
// requests.
void curl_http::set_interceptor(const http_interceptor& interceptor) { interceptor_ = interceptor; }

// Takes effect from the next transfer. A repeat counts as one, so an interceptor may replace the
// headers and then repeat the request with them.
void curl_http::set_injected_headers(const http_fields& headers) {
  std::lock_guard<std::mutex> lock(settings_mutex_);
  injected_headers_ = headers;
}

// 0 means unlimited, since transfer then leaves libcurl's option alone.
void curl_http::set_max_recv_speed(std::uint64_t bytes_per_second) {
  std::lock_guard<std::mutex> lock(settings_mutex_);
  max_recv_speed_ = bytes_per_second;
}

void curl_http::set_max_send_speed(std::uint64_t bytes_per_second) {
  std::lock_guard<std::mutex> lock(settings_mutex_);
  max_send_speed_ = bytes_per_second;
}

void curl_http::set_ca_file(const std::string& ca_file) {
  std::lock_guard<std::mutex> lock(settings_mutex_);
  ca_file_ = ca_file;
}

// A transfer that stays below this rate for the given number of seconds fails with a time-out. A 0
// for either value turns the check off.
void curl_http::set_low_speed_limit(long bytes_per_second, long seconds) {
  std::lock_guard<std::mutex> lock(settings_mutex_);
  low_speed_limit_ = bytes_per_second;
  low_speed_time_ = seconds;
}

// Stores the address only, so the flag must be unregistered before it is destroyed. A second
// registration on the same thread replaces the first.
void curl_http::register_flag_for_current_thread(std::atomic<bool>& flag) {
  std::lock_guard<std::mutex> lock(flags_mutex_);
  flags_[std::this_thread::get_id()] = &flag;
}

// Searches by address, so a thread other than the registered one may call it. It removes a single
// entry per call.
void curl_http::unregister_flag(std::atomic<bool>& flag) {
  std::lock_guard<std::mutex> lock(flags_mutex_);
  for (auto it = flags_.begin(); it != flags_.end(); ++it) {
    if (it->second == &flag) {
      flags_.erase(it);
      return;
    }
  }
}

std::atomic<bool>* curl_http::flag_of_current_thread() {
  std::lock_guard<std::mutex> lock(flags_mutex_);
  auto it = flags_.find(std::this_thread::get_id());
  return it == flags_.end() ? nullptr : it->second;
}

// A pooled handle is preferred because it keeps its open connections, which saves a new connection
// and TLS handshake to the same host. The lock covers only the pool access, so creating a handle
// does not hold up other threads.
curl_raii_handle curl_http::get_curl_handle_for_thread() {
  void* handle = nullptr;
  {
    std::lock_guard<std::mutex> lock(pool_mutex_);
    if (!pool_.empty()) {
      handle = pool_.front();
      pool_.pop_front();
    }
  }
  if (handle == nullptr) handle = curl_easy_init();
  if (handle == nullptr) throw_curl_error(CURLE_FAILED_INIT);
  return curl_raii_handle(handle, pool_mutex_, pool_);
}

std::unique_ptr<http_response> curl_http::request(void* handle, const std::string& url,
                                                  const http_fields& headers,
                                                  const http_progress& progress,
                                                  const http_write_callback& write,
                                                  const setup_function& setup, bool no_intercept,
                                                  bool to_file) {
  // When an interceptor will run, a failed first transfer does not throw. Its curl code lands in
  // `result` and the interceptor decides what to do. Without one, the same failure throws at once.
  const bool intercept = !no_intercept && interceptor_;
  int result = CURLE_OK;
  std::unique_ptr<http_response> reply =
      transfer(handle, url, headers, progress, write, setup, to_file, !intercept, result);
  if (!intercept) return reply;

  // Valid only during the interceptor call, as it refers to locals of this function. Each repeat
  // replaces `reply`, so the response pointer the interceptor received before is dead afterwards
  // and it must go on with the returned one. A repeat that fails throws through the interceptor.
  http_repeat repeat = [&]() -> http_response* {
    QOR_LOG_DEBUG("Retry ->{}", url_for_log(url));
    int repeat_result = CURLE_OK;
    reply = transfer(handle, url, headers, progress, write, setup, to_file, true, repeat_result);
    return reply.get();
  };
  interceptor_(reply.get(), result, repeat);
  return reply;
}

std::unique_ptr<http_response> curl_http::transfer(void* handle, const std::string& url,
                                                   const http_fields& headers,
                                                   const http_progress& progress,
                                                   const http_write_callback& write,
                                                   const setup_function& setup, bool to_file,
                                                   bool throw_on_failure, int& result) {
  CURL* curl = handle;
  // Clears the previous transfer's options, including pointers to its finished context, but keeps
  // live connections. The setup function has to run after this, or its body options would be
  // wiped.
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  if (setup) setup(curl);

  http_fields injected;
  std::string ca_file;
  std::uint64_t max_recv_speed = 0;
  std::uint64_t max_send_speed = 0;
  long low_speed_limit = 0;
  long low_speed_time = 0;
  {
    // Copied so that the lock is not held through the transfer, where it would block every setter
    // and every other request.
    std::lock_guard<std::mutex> lock(settings_mutex_);
    injected = injected_headers_;
    ca_file = ca_file_;
    max_recv_speed = max_recv_speed_;
    max_send_speed = max_send_speed_;
    low_speed_limit = low_speed_limit_;
    low_speed_time = low_speed_time_;
  }

  header_list header_lines;
  auto add_header = [&header_lines](const std::pair<std::string, std::string>& header) {
    const std::string line = fmt::format("{}: {}", header.first, header.second);
    // Appending copies the line and returns null on failure, in which case header_lines still owns
    // the earlier lines and frees them.
    curl_slist* list = curl_slist_append(header_lines.get(), line.c_str());
    if (list == nullptr) throw std::bad_alloc();
    // For a list that is not empty, append returns the same head. Calling reset without releasing
    // first would free the very list being stored.
    header_lines.release();
    header_lines.reset(list);
  };
  for (const auto& header : injected) add_header(header);
  for (const auto& header : headers) add_header(header);
  if (header_lines) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_lines.get());

  transfer_context context;
  context.progress = progress ? &progress : nullptr;
  context.flag = flag_of_current_thread();
  // A thread cancelled before its transfer starts must not wait for the first progress call.
  if (context.flag != nullptr && context.flag->load()) throw_curl_error(CURLE_ABORTED_BY_CALLBACK);
  // libcurl leaves progress calls off by default. They are needed even without a progress
  // function, because the cancel flag is polled there.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, dispatcher_progress_callback);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &context);

  auto reply = std::make_unique<http_response>();

  // A write callback takes precedence over to_file. If anything below throws, leaving the scope
  // closes and deletes the temporary file.
  std::optional<spool_file> spool;
  if (write) {
    context.write = &write;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, dispatcher_write_to_callback);
  } else if (to_file) {
    spool.emplace(fs_);
    context.file = spool->get();
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, dispatcher_write_to_file);
  } else {
    context.body = &reply->body;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, dispatcher_write_to_string);
  }
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &context);

  if (max_recv_speed != 0) {
    curl_easy_setopt(curl, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(max_recv_speed));
  }
  if (max_send_speed != 0) {
    curl_easy_setopt(curl, CURLOPT_MAX_SEND_SPEED_LARGE, static_cast<curl_off_t>(max_send_speed));
  }
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent_.c_str());
  // Signals cannot be used for time-outs when many threads run transfers.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
  // Redirects are not followed here, as CURLOPT_FOLLOWLOCATION stays at its default. A 3xx status
  // comes back as the reply's code.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, low_speed_limit);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, low_speed_time);
  // libcurl's 16 KiB default makes a large download cost one callback and one write per 16 KiB.
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, kKeepAliveIdleSeconds);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, kKeepAliveIntervalSeconds);

  CURLcode code = curl_easy_perform(curl);
  // The list is freed on the next line, so the handle must stop pointing to it first.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  header_lines.reset();

  // Comes before any look at the curl code, which would only say that a callback stopped the
  // transfer. The caller gets its own exception instead.
  if (context.error) std::rethrow_exception(context.error);
  // Closing flushes the last buffered bytes, so a full disk may show only here. An earlier curl
  // error is kept, as it came first.
  if (spool && !spool->close() && code == CURLE_OK) code = CURLE_WRITE_ERROR;
  result = code;
  // Cancellation throws even when an interceptor is set, so a cancelled request is never offered
  // for a repeat.
  if (code == CURLE_ABORTED_BY_CALLBACK) throw_curl_error(code);
  if (code != CURLE_OK && throw_on_failure) throw_curl_error(code);

  long status = 0;
  // Stays 0 when no response arrived, for instance after a failed connection reported to the
  // interceptor. An HTTP error such as 404 is not a curl failure and is returned as a normal reply
  // with that code.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (spool) {
    auto file_reply = std::make_unique<json_response>(path(spool->path_text()), fs_);
    // Called only after the reply object exists. Had its constructor thrown, the spool would still
    // delete the file.
    spool->keep();
    file_reply->code = status;
    return file_reply;
  }
  reply->code = status;
  // A body handed to a write callback is not the reply's; its document stays empty.
  if (!write) reply->document.Parse(reply->body.c_str(), reply->body.size());
  return reply;
}

}  // namespace qor
