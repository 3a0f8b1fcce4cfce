#ifndef TESTING_FLAG_HTTP_H_
#define TESTING_FLAG_HTTP_H_

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "testing/no_network_http.h"

namespace testing_support {

// An HTTP client without a network that keeps the cancel flags registered with it, so a fake
// transfer can fail the way the real client does when its thread is cancelled: with
// `qor::http_error` code 42.
class flag_http : public no_network_http {
 public:
  void register_flag_for_current_thread(std::atomic<bool>& flag) override;
  void unregister_flag(std::atomic<bool>& flag) override;

  // What a transfer on this thread would see right now.
  bool cancelled_here();
  void fail_if_cancelled();
  // A transfer that runs until its thread is cancelled, then fails; `started` is set once it
  // waits. Throws std::runtime_error when no cancel comes within `patience`.
  void block_until_cancelled(std::atomic<bool>* started = nullptr,
                             std::chrono::milliseconds patience = std::chrono::seconds(20));

 private:
  std::mutex mutex_;
  std::map<std::thread::id, std::atomic<bool>*> flags_;
};

}  // namespace testing_support

#endif  // TESTING_FLAG_HTTP_H_
