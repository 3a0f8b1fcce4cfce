#ifndef QOR_XOR_ENCRYPTED_ROTATING_FILE_SINK_H_
#define QOR_XOR_ENCRYPTED_ROTATING_FILE_SINK_H_

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/base_sink.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "file.h"
#include "fs_impl.h"
#include "path.h"

namespace qor {

// Every byte of a log file is XOR-ed with this; readers of the log use the same byte. It hides
// the text from a casual look and protects nothing.
constexpr uint8_t LOG_SCRAMBLE_BYTE = 0x5A;

// Writes each formatted line scrambled to `base_file_name`. Before a line would take the file
// past `max_size` bytes the file is rotated: name.N.ext becomes name.N+1.ext for N from
// max_files - 1 down, the base becomes name.1.ext, and the oldest is removed. A failed removal
// or rename is raised as spdlog::spdlog_ex after the line went into the reopened base file.
// Files are created readable by the owner only.
template <typename Mutex>
class xor_encrypted_rotating_file_sink : public spdlog::sinks::base_sink<Mutex> {
 public:
  // Throws spdlog::spdlog_ex when the base file cannot be opened for appending.
  xor_encrypted_rotating_file_sink(std::string base_file_name, size_t max_size, size_t max_files);
  ~xor_encrypted_rotating_file_sink() override;

  // The name of rotation `index`: the base name for 0, else "{}.{}{}" of the base name
  // without its extension, the index and the extension with its dot.
  static std::string calc_filename(const std::string& base_file_name, size_t index);

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  // Opens the base file, leaving file_ not valid when that fails.
  bool open_base();
  // Shifts the files and reopens the base file; returns what failed, or "".
  std::string rotate(int& failure_errno);

  std::string base_file_name_;
  size_t max_size_;
  size_t max_files_;
  size_t current_size_ = 0;
  std::unique_ptr<file> file_;
  fs_impl fs_;
  path current_path_;
};

using xor_encrypted_rotating_file_sink_mt = xor_encrypted_rotating_file_sink<std::mutex>;

}  // namespace qor

#endif  // QOR_XOR_ENCRYPTED_ROTATING_FILE_SINK_H_
