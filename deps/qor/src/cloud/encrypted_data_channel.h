#ifndef QOR_CLOUD_ENCRYPTED_DATA_CHANNEL_H_
#define QOR_CLOUD_ENCRYPTED_DATA_CHANNEL_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>

#include "bytes.h"

namespace qor {

// Hands encrypted chunks from the encryption thread to the uploading thread of one upload,
// through two slots (20 MiB unless the upload's chunks are smaller) filled and emptied in turn.
//
// A seek request starts a new epoch: chunks of older epochs are dropped from the slots and
// refused by push, so nothing encrypted for the old position is ever popped after the request.
// The encryption thread ends an epoch's stream with `finish`, which waits for either a seek
// request (a resume of the last chunk) or `close`. A failure of the encryption thread is kept
// with `fail` and ends every pop at once.
class encrypted_data_channel {
 public:
  static constexpr size_t kSlots = 2;
  static constexpr size_t kMaxSlotSize = size_t{20} << 20;

  // `slot_size` is the longest chunk of the upload, at most 20 MiB.
  explicit encrypted_data_channel(size_t slot_size = kMaxSlotSize);
  encrypted_data_channel(const encrypted_data_channel&) = delete;
  encrypted_data_channel& operator=(const encrypted_data_channel&) = delete;

  // Copies the `len` bytes (at most a slot) of a chunk encrypted in `epoch` into a free slot,
  // waiting for one while both are full. A chunk of an older epoch is dropped and true returned,
  // so the caller goes on to honour the seek. False once the channel is closed.
  bool push(const uint8_t* data, size_t len, uint64_t epoch);
  // Copies the next chunk into `out`, which holds a slot, and sets its data_size, waiting while
  // none is queued. False when the channel is closed, failed, or its current epoch's stream is
  // finished, and nothing is left to pop.
  bool pop(bytes& out);
  // No more chunks are accepted; queued ones may still be popped.
  void close();
  bool is_closed() const;

  // From the uploading thread: the stream goes on from plaintext stream offset `offset`.
  void request_seek(uint64_t offset);
  // From the encryption thread: takes a pending seek request, with the epoch it started.
  bool take_seek(uint64_t* offset, uint64_t* epoch);
  // From the encryption thread: everything of `epoch` is pushed. Waits for a seek request (true)
  // or for the channel to close (false).
  bool finish(uint64_t epoch);

  // Keeps the first failure of the encryption thread and closes the channel.
  void fail(std::exception_ptr error);
  std::exception_ptr error() const;

 private:
  struct slot {
    bytes data;
    uint64_t epoch = 0;
  };

  const size_t slot_size_;
  mutable std::mutex mutex_;
  std::condition_variable pushed_;  // a chunk arrived, or the stream ended
  std::condition_variable popped_;  // a slot was freed, or a seek was requested
  slot slots_[kSlots];
  size_t front_ = 0;
  size_t next_index_ = 0;
  size_t count_ = 0;
  bool closed_ = false;
  bool finished_ = false;  // the current epoch's stream is complete
  bool seek_requested_ = false;
  uint64_t seek_offset_ = 0;
  uint64_t epoch_ = 0;
  std::exception_ptr error_;
};

}  // namespace qor

#endif  // QOR_CLOUD_ENCRYPTED_DATA_CHANNEL_H_
