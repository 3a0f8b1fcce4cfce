#include "thread_pool_impl.h"

#include <exception>
#include <utility>

#include "log.h"

namespace qor {

thread_pool_impl::thread_pool_impl(unsigned count) {
  workers_.reserve(count);
  try {
    for (unsigned i = 0; i < count; ++i) {
      workers_.push_back(std::make_unique<std::thread>([this] { work(); }));
    }
  } catch (...) {
    // A joinable std::thread left behind would end the process when destroyed.
    stop_and_join();
    throw;
  }
}

thread_pool_impl::~thread_pool_impl() {
  if (!destroyed_) destroy_blocking();
}

void thread_pool_impl::push(std::function<void()>&& task) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (stop_) {
    // Nothing will ever run it: destroy it now (outside the lock) rather than keep it until
    // the pool goes, so that whoever waits on its destruction is released.
    lock.unlock();
    std::function<void()> dropped(std::move(task));
    return;
  }
  tasks_.push_back(std::move(task));
  wake_.notify_one();
}

void thread_pool_impl::destroy_blocking() {
  destroyed_ = true;
  QOR_LOG_DEBUG("Kill Threads");
  stop_and_join();
}

void thread_pool_impl::stop_and_join() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    wake_.notify_all();
  }
  for (auto& worker : workers_) {
    if (worker->joinable()) worker->join();
  }
  // Destroy the dropped tasks outside the lock: a task's destructor may signal a waiter.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(tasks_);
  }
}

void thread_pool_impl::work() {
  while (!stop_) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
      if (stop_) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    try {
      task();
    } catch (const std::exception& e) {
      QOR_LOG_ERROR("Task failed: {}", e.what());
    } catch (...) {
      QOR_LOG_ERROR("Task failed with an unknown exception");
    }
  }
}

}  // namespace qor
