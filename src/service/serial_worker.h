#ifndef QOR_SERIAL_WORKER_H_
#define QOR_SERIAL_WORKER_H_

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// One thread of its own that runs posted jobs one at a time, in the order they were posted.
// The destructor runs what is still queued, then joins the thread.
class SerialWorker {
 public:
  SerialWorker();
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Returns at once. A job's exception is logged and the worker goes on.
  void Post(std::function<void()> job);
  // Waits until every job posted so far has run; false on timeout. Not from a job.
  bool WaitIdle(std::chrono::milliseconds timeout);

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable posted_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> jobs_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

#endif  // QOR_SERIAL_WORKER_H_
