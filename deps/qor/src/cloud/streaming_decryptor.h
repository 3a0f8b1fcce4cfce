#ifndef QOR_CLOUD_STREAMING_DECRYPTOR_H_
#define QOR_CLOUD_STREAMING_DECRYPTOR_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bytes.h"
#include "ccm_stream_decryptor.h"
#include "crypt.h"
#include "file.h"

namespace qor {

// Decrypts a download on a thread of its own while it arrives: the write callback only copies
// the received bytes into a ring of buffers, so the transfer never waits for the cipher unless
// the ring is full. The plaintext is written to `out`; a short write is remembered and the
// remaining plaintext is dropped, while the tag is still computed to the end.
class streaming_decryptor {
 public:
  struct result {
    int write_error;  // errno of the first write to `out` that came up short, or 0
    crypt_res_t tag;  // crypt_ok when the stream was complete and authentic
  };

  // Throws crypto_error for arguments ccm_stream_decryptor refuses.
  streaming_decryptor(const bytes& key, const bytes& nonce, const std::string& adata,
                      uint64_t plain_len, file& out);
  streaming_decryptor(const streaming_decryptor&) = delete;
  streaming_decryptor& operator=(const streaming_decryptor&) = delete;
  // Stops the thread; what was not decrypted yet is dropped.
  ~streaming_decryptor();

  // The next received bytes, on the transfer's thread.
  void write(const void* data, size_t len);
  // Decrypts what is left, waits for it and checks the tag. Call it once.
  result finish();

 private:
  static constexpr size_t kSlots = 4;

  void hand_over_locked();
  void run();
  void consume(const uint8_t* data, size_t len);

  file& out_;
  int write_error_ = 0;
  ccm_stream_decryptor decryptor_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<uint8_t[]>> slots_;
  size_t lengths_[kSlots] = {};
  uint64_t produced_ = 0;  // slots handed to the thread
  uint64_t consumed_ = 0;  // slots the thread is done with
  size_t filling_ = 0;     // bytes in the slot being filled
  bool closed_ = false;    // no more slots will come
  bool stop_ = false;      // drop what is left
  std::thread thread_;     // not joinable when it could not be started: decrypt inline
};

}  // namespace qor

#endif  // QOR_CLOUD_STREAMING_DECRYPTOR_H_
