#ifndef UI_MAIN_THREAD_H_
#define UI_MAIN_THREAD_H_

#include <functional>
#include <mutex>

class wxEvtHandler;

// The one way from any thread to the GUI thread: queued functions run later on the GUI
// thread's event loop, in the order they were queued, each exactly once.
class MainThread {
 public:
  static MainThread& Get();

  // The application object sets itself during start-up and clears the target (nullptr) at
  // exit, so nothing is queued for a destroyed handler. Work posted while no target is set
  // is dropped.
  void SetEvtHandler(wxEvtHandler* handler);
  void ExecuteAsync(const std::function<void()>& fn);

 private:
  constexpr MainThread() = default;

  std::mutex mutex_;  // keeps a clear from racing with a queue in progress
  wxEvtHandler* handler_ = nullptr;
};

void dispatch_async_main(const std::function<void()>& fn);

#endif  // UI_MAIN_THREAD_H_
