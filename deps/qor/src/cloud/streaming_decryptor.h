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

// Decrypts a download while it arrives, in three stages over one ring of buffers: the write
// callback only copies the received bytes into a slot, a thread of its own decrypts and
// authenticates each full slot in place, and a third thread writes the slot's plaintext to
// `out`, after which the slot is filled again. So receiving, decrypting and writing overlap,
// and the transfer waits only when the ring is full. A short write is remembered and the
// remaining plaintext is dropped, while the tag is still computed to the end. A download that
// fits one slot (4 MiB) gets one slot of its own size and no threads: it is decrypted and
// written by finish().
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
  // Stops the threads; what was not decrypted or written yet is dropped.
  ~streaming_decryptor();

  // The next received bytes, on the transfer's thread.
  void write(const void* data, size_t len);
  // Decrypts and writes what is left, waits for it and checks the tag. Call it once.
  result finish();

 private:
  static constexpr size_t kSlots = 4;

  void start_threads();
  void stop_threads();
  void hand_over_locked();
  void decrypt_slot(size_t i);
  void write_slot(size_t i);
  void run_decryption();
  void run_writing();
  void consume(const uint8_t* data, size_t len);

  file& out_;
  int write_error_ = 0;
  ccm_stream_decryptor decryptor_;
  const size_t slot_size_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<uint8_t[]>> slots_;
  size_t lengths_[kSlots] = {};  // received bytes in each slot
  size_t plain_[kSlots] = {};    // of which plaintext once decrypted
  uint64_t filled_ = 0;          // slots handed over by the transfer's thread
  uint64_t decrypted_ = 0;       // slots the decryption thread is done with
  uint64_t written_ = 0;         // slots the writing thread is done with
  size_t filling_ = 0;           // bytes in the slot being filled
  bool closed_ = false;          // no more slots will come
  bool stop_ = false;            // drop what is left
  // Not joinable when they could not be started: the transfer's thread then decrypts and
  // writes each slot as it fills.
  std::thread decryption_;
  std::thread writing_;
};

}  // namespace qor

#endif  // QOR_CLOUD_STREAMING_DECRYPTOR_H_
