#ifndef QOR_CLOUD_CHUNKED_UPLOADER_H_
#define QOR_CLOUD_CHUNKED_UPLOADER_H_

#include <cstdint>
#include <string>

#include "cloud/chunk_sender.h"
#include "cloud/uploader.h"

namespace qor {

// Failed attempts of one chunk before the upload gives up.
constexpr int MAX_REQUEST_RETRY_LIMIT = 3;

// Encrypts the file while it is sent, one chunk of at most 20 MiB per request, and follows the
// byte range the service reports as held after every chunk.
//
// A resume or restart re-encrypts the file from its start up to the new position, so the bytes
// sent from there and the final tag are those of one uninterrupted encryption. Ranges the
// service cannot hold (past what was sent, or not starting at 0) restart at byte 0; after
// kMaxRepositions resumes and restarts in one call the upload fails with std::logic_error. A file
// that shrinks or grows while it is sent fails with `qor::file_error`. An empty file is sent as
// its 16-byte tag.
//
// Keeps no state between calls, so one object serves several threads.
class chunked_uploader : public uploader {
 public:
  static constexpr int kMaxRepositions = chunk_sender::kMaxRepositions;

  // Failed attempts of a chunk sleep attempts x `retry_delay_ms` before the next one.
  explicit chunked_uploader(int32_t retry_delay_ms);

  void upload(session& session, http& http, const std::string& url, fs& fs, cloud_file& file,
              transfer_progress& progress) override;

 private:
  const int32_t retry_delay_ms_;
};

}  // namespace qor

#endif  // QOR_CLOUD_CHUNKED_UPLOADER_H_
