#ifndef QOR_SCHEDULER_IMPL_H_
#define QOR_SCHEDULER_IMPL_H_

#include "scheduler.h"
#include "thread_pool.h"

namespace qor {

// Runs its schedules on a pool it borrows; every schedule must be destroyed before that pool
// stops.
class scheduler_impl : public scheduler {
 public:
  explicit scheduler_impl(thread_pool& pool) : pool_(pool) {}

  std::unique_ptr<schedule> at(long long unix_seconds, const task& t) override;
  std::unique_ptr<schedule> after(long long milliseconds, const task& t) override;
  std::unique_ptr<schedule> every(long long milliseconds, const task& t) override;

 private:
  thread_pool& pool_;
};

}  // namespace qor

#endif  // QOR_SCHEDULER_IMPL_H_
