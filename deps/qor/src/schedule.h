#ifndef QOR_SCHEDULE_H_
#define QOR_SCHEDULE_H_

#include <cstdint>
#include <functional>
#include <memory>

#include "thread_pool.h"

namespace qor {

// A timed task running on one pool worker, which it holds for its whole life: once at a
// wall-clock time, once after a delay, or repeatedly with a period measured from the end of
// each run. Destroying the handle cancels the schedule and waits for its job to end, except
// when it is destroyed from inside its own task.
class schedule {
 public:
  // `interval`: seconds since the Unix epoch when `absolute`, else milliseconds.
  schedule(thread_pool& pool, std::function<void()> task, int64_t interval, bool absolute,
           bool repeat);
  ~schedule();
  schedule(const schedule&) = delete;
  schedule& operator=(const schedule&) = delete;

  static std::unique_ptr<schedule> at(thread_pool& pool, int64_t unix_seconds,
                                      const std::function<void()>& task);
  static std::unique_ptr<schedule> after(thread_pool& pool, int64_t milliseconds,
                                         const std::function<void()>& task);
  static std::unique_ptr<schedule> every(thread_pool& pool, int64_t milliseconds,
                                         const std::function<void()>& task);

  // No further run starts; a run under way is not interrupted. Any thread.
  void cancel();
  long long get_interval() const;
  // Applies from the job's next sleep.
  void change_interval(long long interval);

  // Shared by the handle and the job, so that the job may outlive the handle and a job that
  // is dropped unrun still reports completion.
  struct state;

 private:
  std::shared_ptr<state> state_;
};

}  // namespace qor

#endif  // QOR_SCHEDULE_H_
