#ifndef QOR_CLOUD_THREADED_WRITER_H_
#define QOR_CLOUD_THREADED_WRITER_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "file.h"

namespace qor {

// Writes a download to `out` from a thread of its own: write() only copies the received bytes
// into a ring of slots, and the thread writes each full slot to the file, so the transfer's
// thread waits for the disk only when the ring is full. After a short write the rest is
// dropped; finish() reports it. Without a thread (none could be started) each slot is written
// as it fills.
class threaded_writer {
 public:
  static constexpr size_t kSlotSize = size_t{4} << 20;

  explicit threaded_writer(file& out);
  threaded_writer(const threaded_writer&) = delete;
  threaded_writer& operator=(const threaded_writer&) = delete;
  // Stops the thread; what was not written yet is dropped.
  ~threaded_writer();

  // The next received bytes, on the transfer's thread.
  void write(const void* data, size_t len);
  // Writes what is left and waits for it: the errno of the first short write, or 0. Call once.
  int finish();

 private:
  static constexpr size_t kSlots = 4;

  void stop();
  void hand_over_locked();
  void run();
  void write_slot(size_t i);

  file& out_;
  int write_error_ = 0;
  std::unique_ptr<uint8_t[]> slots_[kSlots];
  size_t lengths_[kSlots] = {};

  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t filled_ = 0;   // slots handed over by the transfer's thread
  uint64_t written_ = 0;  // slots the writing thread is done with
  size_t filling_ = 0;    // bytes in the slot being filled
  bool closed_ = false;   // no more slots will come
  bool stop_ = false;     // drop what is left
  std::thread thread_;
};

}  // namespace qor

#endif  // QOR_CLOUD_THREADED_WRITER_H_
