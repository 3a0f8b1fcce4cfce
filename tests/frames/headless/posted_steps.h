#ifndef TESTS_FRAMES_HEADLESS_POSTED_STEPS_H_
#define TESTS_FRAMES_HEADLESS_POSTED_STEPS_H_

#include <wx/app.h>
#include <wx/event.h>

#include <chrono>
#include <functional>
#include <thread>

#include "ui/main_thread.h"

namespace frames_testing {

// The test thread plays the GUI thread without a display: what is posted with
// dispatch_async_main runs when the test asks. Needs the toolkit's base layer
// (testing_support::home_environment).
class posted_steps {
 public:
  posted_steps() { MainThread::Get().SetEvtHandler(&target_); }
  ~posted_steps() {
    run();
    MainThread::Get().SetEvtHandler(nullptr);
  }
  posted_steps(const posted_steps&) = delete;
  posted_steps& operator=(const posted_steps&) = delete;

  // Runs every step queued now. The application is a console one here, not a wxApp.
  void run() {
    wxAppConsole* app = wxAppConsole::GetInstance();
    while (app->HasPendingEvents()) app->ProcessPendingEvents();
  }
  // Runs steps as they come until `done` holds; false when `patience` passed first.
  bool run_until(const std::function<bool()>& done,
                 std::chrono::milliseconds patience = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
      run();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Runs what arrives within `quiet`: for checking that something does not happen, after a
  // sign that the code under test has had its chance.
  void run_for(std::chrono::milliseconds quiet) {
    const auto until = std::chrono::steady_clock::now() + quiet;
    while (std::chrono::steady_clock::now() < until) {
      run();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run();
  }

 private:
  wxEvtHandler target_;
};

}  // namespace frames_testing

#endif  // TESTS_FRAMES_HEADLESS_POSTED_STEPS_H_
