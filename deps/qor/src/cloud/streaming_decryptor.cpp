/*
 * Collects encrypted data in slots, decrypts it and writes the plaintext to a file. With threads
 * running, the slots form a ring: the caller of write() fills one, a second thread decrypts it and
 * a third writes it out. The counters filled_, decrypted_ and written_ tell which stage owns a
 * slot and change under mutex_. finish() must follow the last write(): it hands over the partial
 * slot, drains the ring and returns the write error with the tag result.
 */
#include "cloud/streaming_decryptor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace qor {
namespace {

// Whole blocks, so that every slot but the last decrypts in place.
constexpr uint64_t kMaxSlotSize = ccm_stream_decryptor::kPieceSize;
constexpr uint64_t kTagLen = 16;

}  // namespace

streaming_decryptor::streaming_decryptor(const bytes& key, const bytes& nonce,
                                         const std::string& adata, uint64_t plain_len, file& out)
    : out_(out),
      decryptor_(key, nonce, adata, plain_len,
                 [this](const uint8_t* data, size_t len) { consume(data, len); }),
      slot_size_(static_cast<size_t>(std::min(kMaxSlotSize, plain_len + kTagLen))) {
  // A download of one slot is decrypted when it is complete, so threads would only wait.
  const bool one_slot = plain_len + kTagLen <= slot_size_;
  for (size_t i = 0; i < (one_slot ? 1 : kSlots); ++i) {
    slots_.emplace_back(new uint8_t[slot_size_]);
  }
  if (!one_slot) start_threads();
}

streaming_decryptor::~streaming_decryptor() { stop_threads(); }

void streaming_decryptor::start_threads() {
  try {
    decryption_ = std::thread([this] { run_decryption(); });
    writing_ = std::thread([this] { run_writing(); });
  } catch (const std::system_error&) {
    // Both or neither: without them the transfer's thread does the work inline.
    stop_threads();
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = stop_ = false;
  }
}

// Abandons pending slots, unlike finish(), because the workers test stop_ before taking more work.
// After finish() there is no thread left to join.
void streaming_decryptor::stop_threads() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    stop_ = true;
  }
  changed_.notify_all();
  if (decryption_.joinable()) decryption_.join();
  if (writing_.joinable()) writing_.join();
}

void streaming_decryptor::write(const void* data, size_t len) {
  const uint8_t* in = static_cast<const uint8_t*>(data);
  while (len > 0) {
    uint8_t* slot = slots_[filled_ % slots_.size()].get();
    const size_t n = std::min(len, slot_size_ - filling_);
    // Needs no lock: the workers do not touch this slot until filled_ counts it.
    std::memcpy(slot + filling_, in, n);
    filling_ += n;
    in += n;
    len -= n;
    if (filling_ == slot_size_) {
      std::unique_lock<std::mutex> lock(mutex_);
      hand_over_locked();
      // The next slot must be written out before it is filled again.
      changed_.wait(lock, [this] { return filled_ - written_ < kSlots; });
    }
  }
}

void streaming_decryptor::hand_over_locked() {
  const size_t i = filled_ % slots_.size();
  lengths_[i] = filling_;
  ++filled_;
  filling_ = 0;
  if (decryption_.joinable()) {
    changed_.notify_all();
    return;
  }
  // Without threads both stages run here, so written_ catches up with filled_ and the wait in
  // write() ends at once.
  decrypt_slot(i);
  ++decrypted_;
  write_slot(i);
  ++written_;
}

streaming_decryptor::result streaming_decryptor::finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Must be counted before closed_ is seen, or the decryption thread could take the ring for
    // drained and exit early.
    if (filling_ > 0) hand_over_locked();
    closed_ = true;
  }
  changed_.notify_all();
  if (decryption_.joinable()) decryption_.join();
  if (writing_.joinable()) writing_.join();
  const crypt_res_t tag = decryptor_.finish();
  return {write_error_, tag};
}

void streaming_decryptor::decrypt_slot(size_t i) {
  plain_[i] = decryptor_.update_in_place(slots_[i].get(), lengths_[i]);
}

void streaming_decryptor::write_slot(size_t i) { consume(slots_[i].get(), plain_[i]); }

void streaming_decryptor::run_decryption() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || decrypted_ < filled_ || closed_; });
    if (stop_) return;
    if (decrypted_ == filled_) return;  // closed and drained
    const size_t i = decrypted_ % kSlots;
    lock.unlock();
    decrypt_slot(i);
    lock.lock();
    ++decrypted_;
    changed_.notify_all();
  }
}

void streaming_decryptor::run_writing() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // closed_ alone is not enough: with filled_ at 5 and the other two counters at 4, the last
    // slot is still to be decrypted and written.
    changed_.wait(lock, [this] {
      return stop_ || written_ < decrypted_ || (closed_ && decrypted_ == filled_);
    });
    if (stop_) return;
    if (written_ == decrypted_) return;  // closed and drained
    const size_t i = written_ % kSlots;
    lock.unlock();
    write_slot(i);
    lock.lock();
    ++written_;
    changed_.notify_all();
  }
}

// After a failure further data is dropped while written_ still advances, so write() is not left
// waiting for a free slot. Clearing errno keeps a stale value from being reported.
void streaming_decryptor::consume(const uint8_t* data, size_t len) {
  if (write_error_ != 0 || len == 0) return;
  errno = 0;
  if (out_.fwrite(data, 1, len) != len) write_error_ = errno != 0 ? errno : EIO;
}

}  // namespace qor
