#ifndef TESTING_GUI_PUMP_H_
#define TESTING_GUI_PUMP_H_

#include <chrono>
#include <functional>

namespace testing_support {

// Runs the GUI thread's work (queued events, posted functions, GTK and GLib sources such as
// timers and redraws, idle events) until `done` holds or `deadline` passes; true when it held.
// Tests wait on conditions this way, never on fixed sleeps.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds deadline = std::chrono::seconds(10));

// Runs what is ready now and what becomes ready within `quiet` of it: for negative checks,
// after a positive sign that the code under test has run.
void pump_for(std::chrono::milliseconds quiet);

// Dispatches everything already queued, without waiting.
void pump_pending();

}  // namespace testing_support

#endif  // TESTING_GUI_PUMP_H_
