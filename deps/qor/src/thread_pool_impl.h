#ifndef QOR_THREAD_POOL_IMPL_H_
#define QOR_THREAD_POOL_IMPL_H_

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "thread_pool.h"

namespace qor {

// A fixed set of workers over one queue. Tasks still queued when the pool stops are destroyed
// without running; a task pushed onto a stopped pool is destroyed at once.
class thread_pool_impl : public thread_pool {
 public:
  // Throws std::system_error when a thread cannot be started; the threads started before are
  // stopped and joined first.
  explicit thread_pool_impl(unsigned count);
  ~thread_pool_impl() override;
  thread_pool_impl(const thread_pool_impl&) = delete;
  thread_pool_impl& operator=(const thread_pool_impl&) = delete;

  void push(std::function<void()>&& task) override;
  // Lets running tasks finish, drops the queued ones and joins every worker. Call it from the
  // owning thread, never from a task of this pool.
  void destroy_blocking();
  bool should_exit() const { return stop_; }

 private:
  void work();
  void stop_and_join();

  std::vector<std::unique_ptr<std::thread>> workers_;
  std::deque<std::function<void()>> tasks_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<bool> stop_{false};
  bool destroyed_ = false;
};

}  // namespace qor

#endif  // QOR_THREAD_POOL_IMPL_H_
