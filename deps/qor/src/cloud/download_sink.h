#ifndef QOR_CLOUD_DOWNLOAD_SINK_H_
#define QOR_CLOUD_DOWNLOAD_SINK_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cloud/transfer_progress.h"
#include "file.h"
#include "http.h"
#include "path.h"

namespace qor {

class fs;
class threaded_writer;

// The receiving end of one download: a private file that the reply bodies are appended to,
// the byte count, the first short write and the progress of the running request. A download
// of more than one slot is written from a thread of its own (threaded_writer).
class download_sink {
 public:
  // Creates `p` exclusively with mode 0600, never through a symbolic link, and opens it for
  // binary writing (fs::create_private_wb). is_open() is false when that fails.
  download_sink(const path& p, fs& fs, transfer_progress& progress, uint64_t expected);
  ~download_sink();
  // Hands the received bytes to `consume` instead of a file; that side keeps its own errors.
  download_sink(http_write_callback consume, transfer_progress& progress, uint64_t expected);
  download_sink(const download_sink&) = delete;
  download_sink& operator=(const download_sink&) = delete;

  bool is_open() const { return consume_ || (out_ && out_->is_valid()); }
  uint64_t bytes_written() const { return bytes_written_; }
  // Received bytes beyond the expected length, which were not written.
  bool overflowed() const { return overflowed_; }

  // Starts a request whose first byte lands at the current count.
  void begin_request() { resume_offset_ = bytes_written_; }
  const http_write_callback& write_callback() const { return write_; }
  const http_progress& progress_callback() const { return on_progress_; }

  // Sends `request` (which picks its form from bytes_written()) until the expected length has
  // arrived. A transfer cut short (code 18) is sent again from the bytes received, as long as
  // each attempt adds bytes. A reply must have status 200 (or 206 with
  // `first_may_be_partial`) for the first request and 206 for a resumption, and must bring
  // exactly the expected length; anything else throws `qor::http_error` "Failed to download
  // file: {}" with code 7. A cancel (code 42) passes through unchanged.
  void fetch(const std::function<std::unique_ptr<http_response>()>& request,
             bool first_may_be_partial);

  // Closes the file (if any) and throws `qor::disk_full_error` "{}: Failed because of no space" or
  // `qor::file_error` "{}: Failed while writing {}" (with `target`) when a write or the close
  // failed.
  void finish(const path& target);

 private:
  std::unique_ptr<file> out_;
  // Declared after out_, so it stops before the file goes.
  std::unique_ptr<threaded_writer> writer_;
  uint64_t expected_;
  uint64_t bytes_written_ = 0;
  uint64_t resume_offset_ = 0;
  int write_error_ = 0;
  bool overflowed_ = false;
  http_write_callback consume_;
  http_write_callback write_;
  http_progress on_progress_;
};

// Creates `p` as an empty file with mode 0600, failing when anything exists at that name
// (a symbolic link included).
bool create_private_file(const path& p);

// True when every component of `p` is a plain name: no empty, "." or ".." component (a leading
// root aside) and no NUL, so the file lands in the folder the path names.
bool is_plain_target_path(const path& p);

// Renames the finished private file `from` onto `target` and gives it the mode a file the user
// made would have (0666 less the process umask): the 0600 only kept it private while partial.
bool publish_restored_file(const path& from, const path& target);

// A fresh name beside `target` for the file being written: ".{name}.{uuid}.part".
path partial_path_for(const path& target);

}  // namespace qor

#endif  // QOR_CLOUD_DOWNLOAD_SINK_H_
