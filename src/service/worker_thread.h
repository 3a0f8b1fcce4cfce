#ifndef QOR_WORKER_THREAD_H_
#define QOR_WORKER_THREAD_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// One thread that runs passes of a transfer worker until it is stopped. After each pass it
// sleeps until woken when `has_work` says there is nothing to do, or for the back-off delay when
// the pass asked for it. A notify that comes at any time after the previous wake-up earns one
// more pass, so a caller that adds rows and then notifies is never missed.
class WorkerThread {
 public:
  enum class Rest {
    // Sleep until notified, unless there is work.
    kSleep,
    // Wait for the back-off delay (or a notify) before the next pass.
    kBackoff,
  };

  // The thread starts with `Start`, so that the owner is complete before the first pass.
  // `on_end` runs on the thread once the loop has ended, before Join returns.
  WorkerThread(std::function<Rest()> pass, std::function<bool()> has_work,
               std::chrono::milliseconds backoff, std::string end_message,
               std::function<void()> on_end = {});
  // Stops and joins.
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  void Start();
  // Runs `under_lock` with the mutex held, then wakes the thread.
  void Notify(const std::function<void()>& under_lock);
  // Tells the loop to end after its current step and wakes it. Does not wait.
  void Stop();
  bool live() const { return live_; }

  // Waits until the thread sleeps with nothing to do, or has ended.
  bool WaitIdle(std::chrono::milliseconds timeout);
  // Waits until the loop has ended and joins the thread.
  bool Join(std::chrono::milliseconds timeout);

 private:
  void Run();

  const std::function<Rest()> pass_;
  const std::function<bool()> has_work_;
  const std::chrono::milliseconds backoff_;
  const std::string end_message_;
  const std::function<void()> on_end_;

  std::atomic<bool> live_{true};
  std::mutex mutex_;
  std::condition_variable wake_;
  // Guarded by mutex_; signalled through `changed_`.
  bool idle_ = false;
  bool ended_ = false;
  bool woken_ = false;
  std::condition_variable changed_;
  std::mutex join_mutex_;
  std::thread thread_;
};

#endif  // QOR_WORKER_THREAD_H_
