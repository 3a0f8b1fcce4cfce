// Reporting of errors that reach no handler. The default writes one line to
// std::cerr; the application installs a hook that sends it to its own log.
// Such an error never ends the process.

#ifndef RX_ERROR_H_
#define RX_ERROR_H_

#include <exception>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <utility>

namespace rx {

using error_ptr = std::exception_ptr;
using error_hook = std::function<void(error_ptr)>;

// The text of the exception held by `e`, or a placeholder for a non-standard one.
inline std::string what(error_ptr e) {
  if (!e) return "no error";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown exception";
  }
}

namespace detail {

struct error_hook_slot {
  std::mutex mu;
  error_hook hook;
};

// Never destroyed, so threads that outlive static destruction can still report.
inline error_hook_slot& hook_slot() {
  static error_hook_slot* slot = new error_hook_slot;
  return *slot;
}

}  // namespace detail

// Installs `hook` for errors that reach no handler and returns the one it
// replaces. An empty hook restores the default.
inline error_hook set_unhandled_error_hook(error_hook hook) {
  auto& slot = detail::hook_slot();
  std::lock_guard<std::mutex> lock(slot.mu);
  std::swap(slot.hook, hook);
  return hook;
}

inline void report_unhandled_error(error_ptr e) noexcept {
  try {
    error_hook hook;
    {
      auto& slot = detail::hook_slot();
      std::lock_guard<std::mutex> lock(slot.mu);
      hook = slot.hook;
    }
    if (hook) {
      hook(e);
    } else {
      std::cerr << "rx: unhandled error: " << what(e) << std::endl;
    }
  } catch (...) {
    // A failing hook must not take the emitting thread down with it.
  }
}

}  // namespace rx

#endif  // RX_ERROR_H_
