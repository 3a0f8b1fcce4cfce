#ifndef QOR_CLOSURE_QUEUE_H_
#define QOR_CLOSURE_QUEUE_H_

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace qor {

// A poster for code that has no event loop (tests, tools): closures posted from any thread wait
// here until the owning thread runs them with run_pending.
class closure_queue {
 public:
  closure_queue();
  ~closure_queue();
  closure_queue(const closure_queue&) = delete;
  closure_queue& operator=(const closure_queue&) = delete;

  // A poster that queues into this queue. It stays safe to call after the queue is gone; the
  // closure is then dropped.
  std::function<void(std::function<void()>)> poster() const;

  // Runs the closures queued so far, in order, on the calling thread; returns how many ran.
  // Closures they post run on the next call.
  size_t run_pending();

  // Waits until at least one closure is queued or `timeout` passes; returns whether one is.
  bool wait(std::chrono::milliseconds timeout);

 private:
  struct state {
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<std::function<void()>> closures;
    bool open = true;
  };

  std::shared_ptr<state> state_;
};

}  // namespace qor

#endif  // QOR_CLOSURE_QUEUE_H_
