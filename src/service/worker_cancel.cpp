/*
 * Closes the gap between a cancel and a request about to start: the interrupt raises its count
 * before cancelling, and a request attaches before reading that count, so one side notices the
 * other.
 */
#include "service/worker_cancel.h"

#include "http_error.h"
#include "service/worker_thread.h"

WorkerCancel::WorkerCancel(qor::http& http, const WorkerThread& thread)
    : flag_(http, false), thread_(thread) {}

WorkerCancel::Attached::Attached(WorkerCancel& cancel) : cancel_(cancel) {
  cancel_.flag_.attach_for_thread();
  if (cancel_.interrupting_ > 0 || !cancel_.thread_.live()) {
    // A constructor that throws gets no destructor call, so it has to detach here.
    cancel_.flag_.detach_for_thread();
    throw qor::http_error("Transfer cancelled", kCancelled);
  }
}

WorkerCancel::Attached::~Attached() { cancel_.flag_.detach_for_thread(); }

void WorkerCancel::Interrupt(const std::function<void()>& clear) {
  // Lowered on every way out: a clear that throws must not leave every later request cancelled.
  struct InProgress {
    explicit InProgress(std::atomic<int>& count) : count_(count) { ++count_; }
    ~InProgress() { --count_; }
    std::atomic<int>& count_;
  } in_progress(interrupting_);
  flag_.cancel();
  clear();
  flag_.cancel();
}
