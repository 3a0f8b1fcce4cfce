/*
 * Passes chunks between two threads through a ring of slots guarded by one mutex, with pushed_
 * waking the popping side and popped_ the pushing side. The producer picks up a seek with
 * take_seek, pushes under the epoch it got and ends with finish. The consumer pops and may call
 * request_seek, which empties the ring and makes the older epoch stale. close and fail release the
 * waits of both sides.
 */
#include "cloud/encrypted_data_channel.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "ccm.h"
#include "log.h"

namespace qor {

static_assert(encrypted_data_channel::kMaxSlotSize == size_t{CCM_CHUNK_SIZE},
              "a slot holds one upload chunk");

encrypted_data_channel::encrypted_data_channel(size_t slot_size)
    : slot_size_(std::min(slot_size, kMaxSlotSize)) {
  for (slot& s : slots_) s.data.set(slot_size_);
}

bool encrypted_data_channel::push(const uint8_t* data, size_t len, uint64_t epoch) {
  if (len > slot_size_) {
    throw std::length_error("chunk larger than a channel slot");
  }
  QOR_LOG_DEBUG("PUSH {}", len);
  std::unique_lock<std::mutex> lock(mutex_);
  if (count_ == kSlots && !closed_ && epoch == epoch_) QOR_LOG_DEBUG("PUSH, wait for pops");
  // A seek must end this wait too: a blocked chunk of epoch 0 then meets epoch_ 1 and is dropped
  // below with true.
  popped_.wait(lock, [&] { return count_ < kSlots || closed_ || epoch != epoch_; });
  if (closed_) return false;
  if (epoch != epoch_) return true;
  QOR_LOG_DEBUG("PUSHING front={} count={} next_index={}", front_, count_, next_index_);
  slot& s = slots_[next_index_];
  std::memcpy(s.data.get(), data, len);
  s.data.set_data_size(len);
  s.epoch = epoch;
  // next_index_ stays equal to (front_ + count_) % kSlots; with front_ 1 and one chunk queued it
  // is 0.
  next_index_ = (next_index_ + 1) % kSlots;
  ++count_;
  QOR_LOG_DEBUG("PUSHED front={} count={} next_index={}", front_, count_, next_index_);
  pushed_.notify_one();
  return true;
}

bool encrypted_data_channel::pop(bytes& out) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    pushed_.wait(lock, [&] { return count_ > 0 || closed_ || finished_ || error_; });
    // An error discards chunks still queued, while a closed or finished channel is emptied first.
    if (error_ || count_ == 0) return false;
    slot& s = slots_[front_];
    front_ = (front_ + 1) % kSlots;
    --count_;
    // The slot already counts as free, but the lock is held until the copy is done, so push cannot
    // overwrite it meanwhile.
    popped_.notify_one();
    // request_seek empties the slots, so this only guards the invariant.
    if (s.epoch != epoch_) continue;
    QOR_LOG_DEBUG("POPING front={} count={} mem={}", front_, count_, s.data.data_size());
    if (out.size() < s.data.data_size()) throw std::length_error("pop buffer too small");
    std::memcpy(out.get(), s.data.get(), s.data.data_size());
    out.set_data_size(s.data.data_size());
    return true;
  }
}

void encrypted_data_channel::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  pushed_.notify_all();
  popped_.notify_all();
}

bool encrypted_data_channel::is_closed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

void encrypted_data_channel::request_seek(uint64_t offset) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++epoch_;
  seek_requested_ = true;
  seek_offset_ = offset;
  // Left set, it would make pop report the end of the stream instead of waiting for the new
  // epoch's chunks.
  finished_ = false;
  count_ = 0;
  front_ = 0;
  next_index_ = 0;
  // Wakes a push blocked on full slots (its chunk is now stale) and a finished stream.
  popped_.notify_all();
}

bool encrypted_data_channel::take_seek(uint64_t* offset, uint64_t* epoch) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!seek_requested_) return false;
  // Two seeks requested before this call collapse into the later one.
  seek_requested_ = false;
  *offset = seek_offset_;
  *epoch = epoch_;
  return true;
}

bool encrypted_data_channel::finish(uint64_t epoch) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A stale epoch must not mark the new stream as complete.
  if (epoch == epoch_) {
    finished_ = true;
    pushed_.notify_all();
  }
  popped_.wait(lock, [&] { return closed_ || seek_requested_; });
  return !closed_;
}

void encrypted_data_channel::fail(std::exception_ptr error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!error_) error_ = std::move(error);
  closed_ = true;
  pushed_.notify_all();
  popped_.notify_all();
}

std::exception_ptr encrypted_data_channel::error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

}  // namespace qor
