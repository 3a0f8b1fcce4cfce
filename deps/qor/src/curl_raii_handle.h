#ifndef QOR_CURL_RAII_HANDLE_H_
#define QOR_CURL_RAII_HANDLE_H_

#include <deque>
#include <mutex>

namespace qor {

// Holds one libcurl easy handle taken out of a client's pool and puts it back at the end of the
// pool when it goes, also when the operation that took it ends with an exception.
class curl_raii_handle {
 public:
  curl_raii_handle(void* handle, std::mutex& pool_mutex, std::deque<void*>& pool);
  ~curl_raii_handle();

  curl_raii_handle(curl_raii_handle&& other) noexcept;
  curl_raii_handle(const curl_raii_handle&) = delete;
  curl_raii_handle& operator=(const curl_raii_handle&) = delete;
  curl_raii_handle& operator=(curl_raii_handle&&) = delete;

  void* get() const { return handle_; }

 private:
  void* handle_;
  std::mutex& pool_mutex_;
  std::deque<void*>& pool_;
};

}  // namespace qor

#endif  // QOR_CURL_RAII_HANDLE_H_
