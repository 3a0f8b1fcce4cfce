#include "cloud/streaming_decryptor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace qor {
namespace {

constexpr size_t kSlotSize = ccm_stream_decryptor::kPieceSize;

}  // namespace

streaming_decryptor::streaming_decryptor(const bytes& key, const bytes& nonce,
                                         const std::string& adata, uint64_t plain_len, file& out)
    : out_(out), decryptor_(key, nonce, adata, plain_len, [this](const uint8_t* data, size_t len) {
        consume(data, len);
      }) {
  for (size_t i = 0; i < kSlots; ++i) slots_.emplace_back(new uint8_t[kSlotSize]);
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // Without a thread of its own the transfer's thread decrypts each slot as it fills.
  }
}

streaming_decryptor::~streaming_decryptor() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void streaming_decryptor::write(const void* data, size_t len) {
  const uint8_t* in = static_cast<const uint8_t*>(data);
  while (len > 0) {
    uint8_t* slot = slots_[produced_ % kSlots].get();
    const size_t n = std::min(len, kSlotSize - filling_);
    std::memcpy(slot + filling_, in, n);
    filling_ += n;
    in += n;
    len -= n;
    if (filling_ == kSlotSize) {
      std::unique_lock<std::mutex> lock(mutex_);
      hand_over_locked();
      // The next slot must be free before it is filled.
      changed_.wait(lock, [this] { return produced_ - consumed_ < kSlots; });
    }
  }
}

void streaming_decryptor::hand_over_locked() {
  lengths_[produced_ % kSlots] = filling_;
  ++produced_;
  filling_ = 0;
  if (thread_.joinable()) {
    changed_.notify_all();
    return;
  }
  const size_t i = consumed_ % kSlots;
  decryptor_.update(slots_[i].get(), lengths_[i]);
  ++consumed_;
}

streaming_decryptor::result streaming_decryptor::finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (filling_ > 0) hand_over_locked();
    closed_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  // The held-back last piece is written only now, so the write error is taken after it.
  const crypt_res_t tag = decryptor_.finish();
  return {write_error_, tag};
}

void streaming_decryptor::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || consumed_ < produced_ || closed_; });
    if (stop_) return;
    if (consumed_ == produced_) return;  // closed and drained
    const size_t i = consumed_ % kSlots;
    lock.unlock();
    decryptor_.update(slots_[i].get(), lengths_[i]);
    lock.lock();
    ++consumed_;
    changed_.notify_all();
  }
}

void streaming_decryptor::consume(const uint8_t* data, size_t len) {
  if (write_error_ != 0) return;
  errno = 0;
  if (out_.fwrite(data, 1, len) != len) write_error_ = errno != 0 ? errno : EIO;
}

}  // namespace qor
