/*
 * Moves received bytes to the output through a ring of slots picked by two running counters,
 * filled_ and written_, each taken modulo kSlots. write() copies into the current slot without the
 * lock and hands it over under the lock once full; run() writes the slots out in the same order.
 * The difference of the counters is the number of slots still waiting for the file.
 */
#include "cloud/threaded_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace qor {

threaded_writer::threaded_writer(file& out) : out_(out) {
  for (auto& slot : slots_) slot.reset(new uint8_t[kSlotSize]);
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // The transfer's thread then writes each slot itself.
  }
}

threaded_writer::~threaded_writer() { stop(); }

void threaded_writer::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void threaded_writer::write(const void* data, size_t len) {
  const uint8_t* in = static_cast<const uint8_t*>(data);
  while (len > 0) {
    uint8_t* slot = slots_[filled_ % kSlots].get();
    const size_t n = std::min(len, kSlotSize - filling_);
    std::memcpy(slot + filling_, in, n);
    filling_ += n;
    in += n;
    len -= n;
    if (filling_ == kSlotSize) {
      std::unique_lock<std::mutex> lock(mutex_);
      hand_over_locked();
      // The next slot must be written out before it is filled again.
      changed_.wait(lock, [this] { return filled_ - written_ < kSlots; });
    }
  }
}

void threaded_writer::hand_over_locked() {
  const size_t i = filled_ % kSlots;
  lengths_[i] = filling_;
  ++filled_;
  filling_ = 0;
  if (thread_.joinable()) {
    changed_.notify_all();
    return;
  }
  write_slot(i);
  ++written_;
}

int threaded_writer::finish() {
  {
    // The partly filled last slot and closed_ are set under one lock, and run() drains the ring
    // before it heeds closed_, so the tail is still written.
    std::lock_guard<std::mutex> lock(mutex_);
    if (filling_ > 0) hand_over_locked();
    closed_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  return write_error_;
}

void threaded_writer::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || written_ < filled_ || closed_; });
    if (stop_) return;
    if (written_ == filled_) return;  // closed and drained
    const size_t i = written_ % kSlots;
    lock.unlock();
    // Written without the lock so write() can keep filling other slots; slot i is not refilled
    // until written_ has moved past it.
    write_slot(i);
    lock.lock();
    ++written_;
    changed_.notify_all();
  }
}

void threaded_writer::write_slot(size_t i) {
  if (write_error_ != 0) return;
  // A short write need not set errno, so it is cleared first and EIO stands in if it stays 0.
  errno = 0;
  if (out_.fwrite(slots_[i].get(), 1, lengths_[i]) != lengths_[i]) {
    write_error_ = errno != 0 ? errno : EIO;
  }
}

}  // namespace qor
