/*
 * Passes each request to the matching `schedule` factory with the borrowed pool, whose worker the
 * job occupies from its start until it ends.
 */
#include "scheduler_impl.h"

namespace qor {

std::unique_ptr<schedule> scheduler_impl::at(long long unix_seconds, const task& t) {
  return schedule::at(pool_, unix_seconds, t);
}

std::unique_ptr<schedule> scheduler_impl::after(long long milliseconds, const task& t) {
  return schedule::after(pool_, milliseconds, t);
}

std::unique_ptr<schedule> scheduler_impl::every(long long milliseconds, const task& t) {
  return schedule::every(pool_, milliseconds, t);
}

}  // namespace qor
