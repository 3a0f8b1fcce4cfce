#include "xor_encrypted_rotating_file_sink.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <spdlog/common.h>
#include <spdlog/details/null_mutex.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "bytes.h"
#include "file_impl.h"
#include "log.h"

namespace qor {

namespace {

// Makes sure the file exists with owner-only access before stdio opens it.
void create_private(const std::string& name) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ::fchmod(fd, 0600);
  ::close(fd);
}

}  // namespace

template <typename Mutex>
xor_encrypted_rotating_file_sink<Mutex>::xor_encrypted_rotating_file_sink(
    std::string base_file_name, size_t max_size, size_t max_files)
    : base_file_name_(std::move(base_file_name)), max_size_(max_size), max_files_(max_files) {
  if (!open_base()) {
    spdlog::throw_spdlog_ex("Failed opening file " + base_file_name_ + " for writing", errno);
  }
  current_size_ = fs_.get_file_size(current_path_);
}

template <typename Mutex>
xor_encrypted_rotating_file_sink<Mutex>::~xor_encrypted_rotating_file_sink() = default;

template <typename Mutex>
std::string xor_encrypted_rotating_file_sink<Mutex>::calc_filename(
    const std::string& base_file_name, size_t index) {
  if (index == 0) return base_file_name;
  // The extension is the last dot of the last component, unless that component starts with it.
  const size_t slash = base_file_name.find_last_of('/');
  const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = base_file_name.find_last_of('.');
  if (dot == std::string::npos || dot <= name_start) {
    return fmt::format("{}.{}", base_file_name, index);
  }
  return fmt::format("{}.{}{}", base_file_name.substr(0, dot), index, base_file_name.substr(dot));
}

template <typename Mutex>
bool xor_encrypted_rotating_file_sink<Mutex>::open_base() {
  current_path_ = base_file_name_;
  create_private(base_file_name_);
  file_ = std::make_unique<file_impl>(current_path_, "ab");
  return file_->is_valid();
}

template <typename Mutex>
void xor_encrypted_rotating_file_sink<Mutex>::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t formatted;
  this->formatter_->format(msg, formatted);
  const size_t n = formatted.size();
  std::string failure;
  int failure_errno = 0;
  if (current_size_ + n > max_size_) {
    failure = rotate(failure_errno);
    // After a failure the base file still holds the old lines.
    current_size_ = failure.empty() ? 0 : fs_.get_file_size(current_path_);
  }
  // Without an open file the line is dropped rather than written to a closed file.
  if (file_->is_valid()) {
    bytes line(reinterpret_cast<const uint8_t*>(formatted.data()), n);
    if constexpr (ENCRYPT_LOG) {
      uint8_t* data = line.get();
      for (size_t i = 0; i < n; ++i) data[i] ^= LOG_SCRAMBLE_BYTE;
    }
    file_->fwrite(line);
    current_size_ += n;
  }
  // Raised only once the line is written, so that the failure costs no line.
  if (!failure.empty()) spdlog::throw_spdlog_ex(failure, failure_errno);
}

template <typename Mutex>
void xor_encrypted_rotating_file_sink<Mutex>::flush_() {
  if (file_ && file_->is_valid()) std::fflush(static_cast<FILE*>(file_->get_handle()));
}

template <typename Mutex>
std::string xor_encrypted_rotating_file_sink<Mutex>::rotate(int& failure_errno) {
  file_->close();
  std::string failure;
  for (size_t i = max_files_; i > 0 && failure.empty(); --i) {
    const std::string target = calc_filename(base_file_name_, i);
    const std::string source = calc_filename(base_file_name_, i - 1);
    if (fs_.exists(target) && std::remove(target.c_str()) != 0) {
      failure_errno = errno;
      failure = "rotating_file_sink: failed removing " + target;
    } else if (fs_.exists(source) && std::rename(source.c_str(), target.c_str()) != 0) {
      failure_errno = errno;
      failure = "rotating_file_sink: failed renaming " + source + " to " + target;
    }
  }
  // Reopened whatever happened above: the sink goes on writing to the base file.
  open_base();
  return failure;
}

template class xor_encrypted_rotating_file_sink<std::mutex>;
template class xor_encrypted_rotating_file_sink<spdlog::details::null_mutex>;

}  // namespace qor
