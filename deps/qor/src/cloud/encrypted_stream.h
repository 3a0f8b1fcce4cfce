#ifndef QOR_CLOUD_ENCRYPTED_STREAM_H_
#define QOR_CLOUD_ENCRYPTED_STREAM_H_

#include <cstdint>
#include <memory>
#include <string>

#include "bytes.h"
#include "ccm_engine.h"
#include "file.h"
#include "file_stamp.h"
#include "path.h"

namespace qor {

class fs;
struct cloud_file;

// Opens the file an upload sends: `file.local_path`, never through a link below
// `file.local_root`, and only a regular file. Sets `file.size` from the open handle. Throws
// `qor::file_error` when it cannot be opened so.
std::unique_ptr<file> open_upload_source(fs& fs, cloud_file& file);

// The encrypted upload stream of one file (ciphertext then the 16-byte tag), produced chunk by
// chunk from any position. The engine borrows key, IV and associated data, so this object keeps
// its own copies. A file that no longer holds exactly `size` bytes, or whose status (size,
// modification and change time) differs before the final chunk from what it was at
// construction, throws `qor::file_changed_error`: a rewrite in place would otherwise be stored
// as a mix of the old bytes and the new.
class encrypted_stream {
 public:
  encrypted_stream(const bytes& key, const bytes& iv, const std::string& adata, uint64_t size,
                   file& in, const path& local_path);
  encrypted_stream(const encrypted_stream&) = delete;
  encrypted_stream& operator=(const encrypted_stream&) = delete;

  uint64_t total() const;

  // Makes the next chunk start at `position` of the stream. The engine's counter and CBC-MAC
  // cover everything before, so a fresh engine encrypts the plaintext again up to the block
  // that holds the position.
  void seek(uint64_t position);

  // The next chunk, viewed in the engine's buffer until the next call; empty once the stream
  // is complete. An empty file gives its tag as the one chunk.
  bytes next_chunk();

 private:
  void check_unchanged();
  [[noreturn]] void throw_changed() const;

  const bytes key_;
  const bytes iv_;
  const std::string adata_;
  const uint64_t size_;
  file& in_;
  const path local_path_;
  file_stamp start_;
  ccm_engine engine_;
  std::unique_ptr<uint8_t[]> buffer_;
  uint64_t skip_ = 0;
  bool tag_sent_ = false;
};

}  // namespace qor

#endif  // QOR_CLOUD_ENCRYPTED_STREAM_H_
