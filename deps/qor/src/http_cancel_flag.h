#ifndef QOR_HTTP_CANCEL_FLAG_H_
#define QOR_HTTP_CANCEL_FLAG_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

namespace qor {

class http;

// A set of per-thread cancel flags registered with one HTTP client. A worker job attaches at
// its start and detaches at its end; cancel() from any other thread makes the running and every
// later transfer of each attached thread fail with `qor::http_error` code 42.
//
// A job that is queued before it runs captures generation() when it is queued and attaches with
// attach_for_thread(generation). A cancel() issued in between, while the job was still waiting,
// then leaves its flag set at attach, so the superseded job stops at its first transfer instead
// of running uncancelled.
//
// The owner destroys the set only after the attached threads have finished their jobs: a
// running transfer keeps the address of its thread's flag.
class http_cancel_flag {
 public:
  http_cancel_flag(http& client, bool attach);
  ~http_cancel_flag();

  http_cancel_flag(const http_cancel_flag&) = delete;
  http_cancel_flag& operator=(const http_cancel_flag&) = delete;

  // Gives the calling thread a cleared flag and registers it with the client.
  void attach_for_thread();
  // The same for a job queued at `queued_generation`: the flag starts set when the set was
  // cancelled since.
  void attach_for_thread(std::uint64_t queued_generation);
  // Unregisters and forgets the calling thread's flag; nothing when it has none.
  void detach_for_thread();
  // Sets the flag of every attached thread and starts a new generation. Does not wait.
  void cancel();
  // Sets the flag of the thread `id` alone, when it is attached; the generation stays.
  void cancel_thread(std::thread::id id);
  // Unregisters every flag of the set and empties it.
  void detach_all();

  // Counts the cancel() calls so far.
  std::uint64_t generation() const;

 private:
  void attach_locked(bool cancelled);

  http& client_;
  std::map<std::thread::id, std::atomic<bool>> flags_;
  std::uint64_t generation_ = 0;
  mutable std::mutex mutex_;
};

// Attaches the calling thread to a cancel set for one job queued at `queued_generation`, and
// detaches it however the job ends.
class http_cancel_attachment {
 public:
  http_cancel_attachment(http_cancel_flag& flags, std::uint64_t queued_generation);
  ~http_cancel_attachment();
  http_cancel_attachment(const http_cancel_attachment&) = delete;
  http_cancel_attachment& operator=(const http_cancel_attachment&) = delete;

 private:
  http_cancel_flag& flags_;
};

}  // namespace qor

#endif  // QOR_HTTP_CANCEL_FLAG_H_
