// Test helpers: a thread-safe record of what a stream delivered, with bounded
// waits, and a scoped capture of unhandled errors.

#ifndef TESTS_RX_COLLECTOR_H_
#define TESTS_RX_COLLECTOR_H_

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rx/error.h"

namespace rx_testing {

// Far longer than any wait should take, so slow machines do not fail.
constexpr std::chrono::seconds kPatience{10};

// One mutex guards all the records, and each change wakes the waiters. The getters return copies,
// so a test can inspect them while another thread is still delivering.
template <class T>
class collector {
 public:
  void next(const T& v) {
    std::lock_guard<std::mutex> lock(mu_);
    values_.push_back(v);
    // Stored under the same lock as the value, so entry i here names the thread that delivered
    // value i.
    threads_.push_back(std::this_thread::get_id());
    changed_.notify_all();
  }
  void error(rx::error_ptr e) {
    std::lock_guard<std::mutex> lock(mu_);
    // Keeps only the message, so that tests can compare plain strings.
    errors_.push_back(rx::what(e));
    changed_.notify_all();
  }
  void completed() {
    std::lock_guard<std::mutex> lock(mu_);
    ++completions_;
    changed_.notify_all();
  }

  // Returns false when kPatience runs out. More values than asked for also satisfy it, so exact
  // counts need a check of values().
  bool wait_for_values(size_t n) {
    std::unique_lock<std::mutex> lock(mu_);
    return changed_.wait_for(lock, kPatience, [&] { return values_.size() >= n; });
  }
  bool wait_for_end() {
    std::unique_lock<std::mutex> lock(mu_);
    return changed_.wait_for(lock, kPatience, [&] { return completions_ > 0 || !errors_.empty(); });
  }

  std::vector<T> values() const {
    std::lock_guard<std::mutex> lock(mu_);
    return values_;
  }
  std::vector<std::thread::id> threads() const {
    std::lock_guard<std::mutex> lock(mu_);
    return threads_;
  }
  std::vector<std::string> errors() const {
    std::lock_guard<std::mutex> lock(mu_);
    return errors_;
  }
  int completions() const {
    std::lock_guard<std::mutex> lock(mu_);
    return completions_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::vector<T> values_;
  std::vector<std::thread::id> threads_;
  std::vector<std::string> errors_;
  int completions_ = 0;
};

// Collects errors that reach no handler while it lives.
class unhandled_errors {
 public:
  // texts_ must be declared before previous_, because the hook copies it while previous_ is being
  // initialised. The hook shares ownership of the collector, so a report that arrives late from
  // another thread still has somewhere to go.
  unhandled_errors()
      : texts_(std::make_shared<collector<std::string>>()),
        previous_(rx::set_unhandled_error_hook(
            [texts = texts_](rx::error_ptr e) { texts->next(rx::what(e)); })) {}
  // Putting the earlier hook back lets scopes nest, provided they end in reverse order.
  ~unhandled_errors() { rx::set_unhandled_error_hook(previous_); }

  std::vector<std::string> texts() const { return texts_->values(); }
  bool wait_for(size_t n) { return texts_->wait_for_values(n); }

 private:
  std::shared_ptr<collector<std::string>> texts_;
  rx::error_hook previous_;
};

}  // namespace rx_testing

#endif  // TESTS_RX_COLLECTOR_H_
