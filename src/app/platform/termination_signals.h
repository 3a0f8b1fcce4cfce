#ifndef APP_PLATFORM_TERMINATION_SIGNALS_H_
#define APP_PLATFORM_TERMINATION_SIGNALS_H_

#include <functional>
#include <vector>

// SIGTERM, SIGINT and SIGHUP (the system or the session asking the program to end) delivered
// on the GUI thread's main loop instead of ending the process where it stands. While an object
// lives, each of these signals calls `on_signal` with its number from the main loop; afterwards
// the signals have their default effect again.
class TerminationSignals {
 public:
  explicit TerminationSignals(std::function<void(int)> on_signal);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  static int OnSignal(void* self_and_signal);

  struct Source {
    TerminationSignals* owner;
    int signal;
    unsigned int id;
  };
  std::function<void(int)> on_signal_;
  std::vector<Source> sources_;
};

#endif  // APP_PLATFORM_TERMINATION_SIGNALS_H_
