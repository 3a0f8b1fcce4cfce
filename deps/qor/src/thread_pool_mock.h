#ifndef QOR_THREAD_POOL_MOCK_H_
#define QOR_THREAD_POOL_MOCK_H_

#include <functional>

#include "thread_pool.h"

namespace qor {

// Runs every task at once on the pushing thread; its exceptions reach the caller, and an empty
// task raises std::bad_function_call.
class thread_pool_mock : public thread_pool {
 public:
  void push(std::function<void()>&& task) override { task(); }
};

}  // namespace qor

#endif  // QOR_THREAD_POOL_MOCK_H_
