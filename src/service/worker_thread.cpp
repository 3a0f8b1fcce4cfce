#include "service/worker_thread.h"

#include <utility>

#include "log.h"

WorkerThread::WorkerThread(std::function<Rest()> pass, std::function<bool()> has_work,
                           std::chrono::milliseconds backoff, std::string end_message,
                           std::function<void()> on_end)
    : pass_(std::move(pass)),
      has_work_(std::move(has_work)),
      backoff_(backoff),
      end_message_(std::move(end_message)),
      on_end_(std::move(on_end)) {}

WorkerThread::~WorkerThread() {
  Stop();
  std::lock_guard<std::mutex> lock(join_mutex_);
  if (thread_.joinable()) thread_.join();
}

void WorkerThread::Start() {
  thread_ = std::thread([this] { Run(); });
}

void WorkerThread::Notify(const std::function<void()>& under_lock) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (under_lock) under_lock();
  woken_ = true;
  wake_.notify_one();
}

void WorkerThread::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  live_ = false;
  wake_.notify_one();
}

bool WorkerThread::WaitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return idle_ || ended_; });
}

bool WorkerThread::Join(std::chrono::milliseconds timeout) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [this] { return ended_; })) return false;
  }
  std::lock_guard<std::mutex> lock(join_mutex_);
  if (thread_.joinable()) thread_.join();
  return true;
}

void WorkerThread::Run() {
  while (live_) {
    const Rest rest = pass_();
    if (!live_) break;
    // Counted before taking the mutex, which a notifier may hold while it waits for the
    // database. A notify after this count sets `woken_`, so none is missed.
    const bool work = rest == Rest::kSleep && has_work_();
    std::unique_lock<std::mutex> lock(mutex_);
    if (rest == Rest::kBackoff) {
      wake_.wait_for(lock, backoff_, [this] { return !live_ || woken_; });
    } else if (!woken_ && !work) {
      idle_ = true;
      changed_.notify_all();
      // One wait: a spurious wake-up costs only an empty pass.
      wake_.wait(lock, [this] { return !live_ || woken_; });
      idle_ = false;
    }
    // A notify that came during the pass has earned the next pass.
    woken_ = false;
  }
  QOR_LOG_INFO("{}", end_message_);
  if (on_end_) on_end_();
  std::lock_guard<std::mutex> lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}
