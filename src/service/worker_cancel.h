#ifndef QOR_WORKER_CANCEL_H_
#define QOR_WORKER_CANCEL_H_

#include <atomic>
#include <functional>

#include "http_cancel_flag.h"

class WorkerThread;

namespace qor {
class http;
}  // namespace qor

// The cancel side of one transfer worker: the flag its requests attach to and the interrupts in
// progress. A request that attaches while an interrupt runs, or once the thread is stopping,
// ends at once as a quiet stop, since the interrupt's cancel may have come before the attach.
class WorkerCancel {
 public:
  // The transfer error code of a cancelled request.
  static constexpr int kCancelled = 42;

  // `thread` is only asked whether it is live, from the first request on.
  WorkerCancel(qor::http& http, const WorkerThread& thread);
  WorkerCancel(const WorkerCancel&) = delete;
  WorkerCancel& operator=(const WorkerCancel&) = delete;

  // Attaches the calling thread for one request; throws `qor::http_error` `kCancelled` when
  // the request must not start.
  class Attached {
   public:
    explicit Attached(WorkerCancel& cancel);
    ~Attached();
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;

   private:
    WorkerCancel& cancel_;
  };

  // Cancels the running request, runs `clear` (which empties the worker's queues), and cancels
  // again what started meanwhile.
  void Interrupt(const std::function<void()>& clear);
  // Cancels the running request. Does not wait.
  void Cancel() { flag_.cancel(); }

 private:
  qor::http_cancel_flag flag_;
  std::atomic<int> interrupting_{0};
  const WorkerThread& thread_;
};

#endif  // QOR_WORKER_CANCEL_H_
