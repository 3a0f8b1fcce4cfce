#ifndef UI_FRAMES_TRANSFER_QUEUE_POSTED_BATCH_H_
#define UI_FRAMES_TRANSFER_QUEUE_POSTED_BATCH_H_

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "rx/worker.h"

// Values handed from any thread to the GUI thread, every one of them, in the order they were
// added, in batches: one posted step takes all that arrived before it runs, and steps follow
// each other at least `interval` apart (the wait runs on `timer`). A stream that reports
// thousands of times a second thus wakes the GUI thread a bounded number of times, and its
// producer never waits for it. A step that has not run for a while is posted again, in case it
// was dropped (the main-thread hop drops work posted before its target is set). Hold it by
// shared pointer; a posted step keeps it alive.
template <class T>
class PostedBatch : public std::enable_shared_from_this<PostedBatch<T>> {
 public:
  // Runs a step later on the GUI thread (or drops it, when its receiver is gone).
  using Poster = std::function<void(std::function<void()>)>;
  using Handler = std::function<void(const T&)>;

  PostedBatch(Poster post, Handler handle, rx::schedulers::worker timer,
              std::chrono::milliseconds interval)
      : post_(std::move(post)),
        handle_(std::move(handle)),
        timer_(std::move(timer)),
        interval_(interval) {}

  // Any thread.
  void Add(T value) {
    rx::schedulers::clock::time_point due;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      values_.push_back(std::move(value));
      const auto now = timer_.now();
      if (posted_ && now - posted_at_ < kRepost) return;
      posted_ = true;
      due = std::max(now, drained_at_ + interval_);
      posted_at_ = due;
      if (due > now) {
        timer_.schedule(due, [batch = this->shared_from_this()] { batch->Post(); });
        return;
      }
    }
    Post();
  }

 private:
  static constexpr std::chrono::milliseconds kRepost{500};

  void Post() {
    // The step keeps the batch, so that what was added before the stream ended still arrives.
    post_([batch = this->shared_from_this()] { batch->Drain(); });
  }

  // GUI thread.
  void Drain() {
    std::vector<T> values;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      values.swap(values_);
      posted_ = false;
      drained_at_ = timer_.now();
    }
    for (const T& value : values) handle_(value);
  }

  const Poster post_;
  const Handler handle_;
  const rx::schedulers::worker timer_;
  const std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::vector<T> values_;
  bool posted_ = false;
  rx::schedulers::clock::time_point posted_at_;
  rx::schedulers::clock::time_point drained_at_;
};

#endif  // UI_FRAMES_TRANSFER_QUEUE_POSTED_BATCH_H_
