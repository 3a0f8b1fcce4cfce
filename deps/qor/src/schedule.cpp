#include "schedule.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "log.h"
#include "timed_lock.h"

namespace qor {

struct schedule::state {
  std::mutex completion_mutex;
  // Held by the schedule until it is cancelled; the job sleeps by trying to take it.
  timed_lock wake;
  std::condition_variable completed;
  std::function<void()> task;
  std::atomic<bool> done{false};
  std::atomic<int64_t> interval{0};
  bool absolute = false;
  bool repeat = false;
  // Guarded by completion_mutex.
  bool finished = false;
  std::thread::id job_thread;

  void cancel() {
    QOR_LOG_DEBUG("Canceling Schedule");
    done = true;
    wake.unlock();
  }

  // Idempotent: called when the job ends and again when its closure is destroyed, which may
  // happen without any run when the pool drops it.
  void finish() {
    std::lock_guard<std::mutex> lock(completion_mutex);
    if (finished) return;
    done = true;
    finished = true;
    completed.notify_all();
    QOR_LOG_DEBUG("Schdule work done");
  }

  void sleep() {
    bool woken;
    const int64_t value = interval;
    if (absolute) {
      woken =
          wake.try_lock_until(std::chrono::system_clock::time_point(std::chrono::seconds(value)));
    } else {
      woken = wake.try_lock_for(std::chrono::milliseconds(value));
    }
    if (woken) wake.unlock();
  }

  void run_task() {
    if (!task) return;
    try {
      task();
    } catch (const std::exception& e) {
      QOR_LOG_ERROR("Scheduled task failed: {}", e.what());
    } catch (...) {
      QOR_LOG_ERROR("Scheduled task failed with an unknown exception");
    }
  }

  void run_job() {
    {
      std::lock_guard<std::mutex> lock(completion_mutex);
      job_thread = std::this_thread::get_id();
    }
    while (!done) {
      sleep();
      if (!done) run_task();
      if (!repeat) break;
    }
    finish();
  }
};

namespace {

// Owned by the job's closure; its destruction, run or not, reports the job as finished.
struct job_guard {
  explicit job_guard(std::shared_ptr<schedule::state> s) : state(std::move(s)) {}
  ~job_guard() { state->finish(); }
  job_guard(const job_guard&) = delete;
  job_guard& operator=(const job_guard&) = delete;
  std::shared_ptr<schedule::state> state;
};

}  // namespace

schedule::schedule(thread_pool& pool, std::function<void()> task, int64_t interval, bool absolute,
                   bool repeat)
    : state_(std::make_shared<state>()) {
  state_->task = std::move(task);
  state_->interval = interval;
  state_->absolute = absolute;
  state_->repeat = repeat;
  state_->wake.lock();
  auto guard = std::make_shared<job_guard>(state_);
  pool.push([guard] { guard->state->run_job(); });
}

schedule::~schedule() {
  std::unique_lock<std::mutex> lock(state_->completion_mutex);
  if (!state_->finished) {
    // cancel() takes no lock of its own here but the wake lock, which the job never holds
    // while waiting for the completion mutex.
    state_->cancel();
    // From inside its own task the job cannot end before this returns; it carries on with the
    // shared state and ends at its next check.
    if (state_->job_thread != std::this_thread::get_id()) {
      state_->completed.wait(lock, [this] { return state_->finished; });
    }
  }
  QOR_LOG_DEBUG("Schedule Destroyed");
}

std::unique_ptr<schedule> schedule::at(thread_pool& pool, int64_t unix_seconds,
                                       const std::function<void()>& task) {
  return std::make_unique<schedule>(pool, task, unix_seconds, true, false);
}

std::unique_ptr<schedule> schedule::after(thread_pool& pool, int64_t milliseconds,
                                          const std::function<void()>& task) {
  return std::make_unique<schedule>(pool, task, milliseconds, false, false);
}

std::unique_ptr<schedule> schedule::every(thread_pool& pool, int64_t milliseconds,
                                          const std::function<void()>& task) {
  return std::make_unique<schedule>(pool, task, milliseconds, false, true);
}

void schedule::cancel() { state_->cancel(); }

long long schedule::get_interval() const { return state_->interval; }

void schedule::change_interval(long long interval) { state_->interval = interval; }

}  // namespace qor
