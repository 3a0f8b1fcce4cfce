#ifndef QOR_THREAD_POOL_H_
#define QOR_THREAD_POOL_H_

#include <functional>

namespace qor {

// Runs pushed tasks on worker threads, first in, first out.
class thread_pool {
 public:
  virtual ~thread_pool() = default;
  // Callable from any thread, also from inside a task.
  virtual void push(std::function<void()>&& task) = 0;
};

}  // namespace qor

#endif  // QOR_THREAD_POOL_H_
