#include "testing/gui/pump.h"

#include <wx/app.h>
#include <wx/evtloop.h>

namespace testing_support {
namespace {

using clock = std::chrono::steady_clock;

// One round of the GUI thread's work; waits at most `wait_ms` for a source to become ready.
void run_once(int wait_ms) {
  wxTheApp->ProcessPendingEvents();
  if (auto* loop = wxEventLoopBase::GetActive()) {
    // DispatchTimeout iterates the GLib context once: timers, X events, redraws.
    while (loop->Pending()) loop->Dispatch();
    loop->DispatchTimeout(wait_ms);
  }
  wxTheApp->ProcessPendingEvents();
  wxTheApp->ProcessIdle();
}

}  // namespace

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto end = clock::now() + deadline;
  while (!done()) {
    if (clock::now() >= end) return done();
    run_once(5);
  }
  return true;
}

void pump_for(std::chrono::milliseconds quiet) {
  const auto end = clock::now() + quiet;
  while (clock::now() < end) run_once(5);
}

void pump_pending() {
  for (int round = 0; round < 3; ++round) run_once(0);
}

}  // namespace testing_support
