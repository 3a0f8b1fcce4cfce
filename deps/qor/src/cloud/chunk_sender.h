#ifndef QOR_CLOUD_CHUNK_SENDER_H_
#define QOR_CLOUD_CHUNK_SENDER_H_

#include <cstdint>
#include <functional>
#include <string>

#include "bytes.h"
#include "cloud/transfer_progress.h"
#include "http.h"

namespace qor {

struct cloud_file;

// The wire side of one upload call, shared by the uploaders: sends each encrypted chunk with its
// Content-Range under one Session-ID, retries failed attempts, and follows what the service's
// reply asks for next (the next chunk, a resume, a restart at 0, or the end).
class chunk_sender {
 public:
  // Resumes and restarts allowed in one call before the upload fails with std::logic_error.
  static constexpr int kMaxRepositions = 3;

  // `seek` moves the encrypted stream to a byte position the service asked for; `total` is the
  // length of the whole encrypted stream (plaintext plus tag). `file` must have its attributes.
  chunk_sender(http& http, const std::string& url, const cloud_file& file, uint64_t total,
               int32_t retry_delay_ms, transfer_progress& progress,
               std::function<void(uint64_t)> seek);

  // Sends `chunk`, which holds the stream's bytes from offset(). True once the service has
  // confirmed the whole file. Throws http_error 42 on cancel, http_error 7 after the retries,
  // std::logic_error when the service refuses or loses the upload too often.
  bool send(bytes& chunk);

  uint64_t offset() const { return offset_; }
  long last_status() const { return last_status_; }

 private:
  enum class reply_outcome { retry, next, done };

  reply_outcome read_reply(const http_response& reply, uint64_t end);
  void reposition(uint64_t position, const std::string& held);
  http_fields headers_for(uint64_t end) const;

  http& http_;
  const std::string local_path_;
  const std::string upload_id_;
  const std::string request_url_;
  const std::string encoded_name_;
  const uint64_t total_;
  const int64_t size_for_progress_;
  const int32_t retry_delay_ms_;
  transfer_progress& progress_;
  const std::function<void(uint64_t)> seek_;
  uint64_t offset_ = 0;
  int repositions_ = 0;
  long last_status_ = 0;
};

}  // namespace qor

#endif  // QOR_CLOUD_CHUNK_SENDER_H_
