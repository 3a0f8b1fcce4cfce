#ifndef QOR_SCHEDULER_H_
#define QOR_SCHEDULER_H_

#include <functional>
#include <memory>

#include "schedule.h"

namespace qor {

// Makes timed tasks; each returned schedule is cancelled and awaited when the caller drops it.
class scheduler {
 public:
  using task = std::function<void()>;

  // Once at a wall-clock time in seconds since the Unix epoch; at once when it has passed.
  virtual std::unique_ptr<schedule> at(long long unix_seconds, const task& t) = 0;
  // Once after a delay.
  virtual std::unique_ptr<schedule> after(long long milliseconds, const task& t) = 0;
  // Repeatedly: one period after creation, then one period after each run ended.
  virtual std::unique_ptr<schedule> every(long long milliseconds, const task& t) = 0;
  virtual ~scheduler() = default;
};

}  // namespace qor

#endif  // QOR_SCHEDULER_H_
