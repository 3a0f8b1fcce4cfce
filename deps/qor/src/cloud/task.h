#ifndef QOR_CLOUD_TASK_H_
#define QOR_CLOUD_TASK_H_

#include <atomic>

namespace qor {

// A job that its owner may ask to stop from another thread.
class task {
 public:
  std::atomic<bool> stop{false};
};

}  // namespace qor

#endif  // QOR_CLOUD_TASK_H_
