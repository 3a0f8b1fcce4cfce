#ifndef QOR_CLOUD_THREADED_UPLOADER_H_
#define QOR_CLOUD_THREADED_UPLOADER_H_

#include <cstdint>
#include <string>

#include "cloud/uploader.h"

namespace qor {

class encrypted_data_channel;
class file;

// The upload protocol of `qor::chunked_uploader`, with the encryption on a thread of its own,
// so the next chunk is encrypted while the current one is on the wire. The encryption thread
// stays at most two chunks ahead; about 100 MiB per upload of a large file, buffers in
// proportion to the file for one under 20 MiB.
//
// Resumes, restarts, their bound, a changing file, an empty file and cancels behave as in
// `qor::chunked_uploader`. A failure of the encryption thread (an unreadable or changing file)
// is thrown by `upload`; no exit of `upload` leaves the encryption thread running.
class threaded_chunked_uploader : public uploader {
 public:
  explicit threaded_chunked_uploader(int32_t retry_delay_ms);

  void upload(session& session, http& http, const std::string& url, fs& fs, cloud_file& file,
              transfer_progress& progress) override;

 private:
  const int32_t retry_delay_ms_;
};

// The encryption thread's body: pushes the encrypted stream of `in`, the open local file of
// `file`, into `channel`, honours its
// seek requests by re-encrypting from byte 0 up to the new position, and after the last chunk
// waits for a seek request or for the channel to close. Any failure goes to channel.fail; it
// throws nothing.
void chunked_encrypt_file(session& session, file& in, cloud_file& file,
                          encrypted_data_channel& channel);

}  // namespace qor

#endif  // QOR_CLOUD_THREADED_UPLOADER_H_
