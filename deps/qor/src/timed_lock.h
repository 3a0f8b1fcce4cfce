#ifndef QOR_TIMED_LOCK_H_
#define QOR_TIMED_LOCK_H_

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qor {

// A lock with timed waits, built on a mutex and a condition variable. Any thread may release
// it, unlike an owner-checked mutex. std::timed_mutex waits through pthread_mutex_clocklock,
// which ThreadSanitizer cannot see, so what it guards would show as races; these waits it sees.
class timed_lock {
 public:
  void lock();
  void unlock();
  bool try_lock_for(std::chrono::milliseconds timeout);
  bool try_lock_until(std::chrono::system_clock::time_point deadline);

 private:
  std::mutex mutex_;
  std::condition_variable free_;
  bool held_ = false;
};

}  // namespace qor

#endif  // QOR_TIMED_LOCK_H_
