/*
 * Gives each modal dialog the next reply the test has queued. ShowModal calls Enter first: a code
 * other than wxID_NONE becomes its result without the dialog appearing, while wxID_NONE lets it
 * open, with a session whose timers operate it and limit its time. Exit drops that session when
 * the dialog ends.
 */
#include "testing/gui/modal_driver.h"

#include <wx/dialog.h>
#include <wx/timer.h>

namespace testing_support {

// A dialog shown for real: timers fire only once its modal loop runs, so `operate` meets a
// dialog that can end.
struct modal_driver::session {
  wxDialog* dialog;
  wxTimer operate;
  wxTimer watchdog;
};

modal_driver::modal_driver(int fallback) : fallback_(fallback) { Register(); }

modal_driver::~modal_driver() { Unregister(); }

void modal_driver::answer(int code, std::function<void(wxDialog&)> prepare) {
  replies_.push_back({code, std::move(prepare), {}, {}});
}

void modal_driver::interact(std::function<void(wxDialog&)> operate,
                            std::chrono::milliseconds limit) {
  replies_.push_back({wxID_NONE, {}, std::move(operate), limit});
}

int modal_driver::Enter(wxDialog* dialog) {
  titles_.push_back(dialog->GetTitle().utf8_string());
  if (replies_.empty()) {
    ++unexpected_;
    return fallback_;
  }
  // Taken off the queue before a callback runs, so a callback can queue more replies or open
  // another dialog without meeting this one again.
  reply next = std::move(replies_.front());
  replies_.pop_front();
  if (next.prepare) next.prepare(*dialog);
  if (next.operate) start_session(*dialog, std::move(next));
  return next.code;
}

void modal_driver::start_session(wxDialog& dialog, reply next) {
  auto running = std::make_unique<session>();
  running->dialog = &dialog;
  running->operate.Bind(wxEVT_TIMER, [&dialog, operate = std::move(next.operate)](wxTimerEvent&) {
    operate(dialog);
  });
  running->watchdog.Bind(wxEVT_TIMER, [this, &dialog](wxTimerEvent&) {
    // EndModal is only valid while the modal loop runs, and a dialog that has already ended has
    // not timed out.
    if (!dialog.IsModal()) return;
    ++timed_out_;
    dialog.EndModal(fallback_);
  });
  running->operate.StartOnce(1);
  running->watchdog.StartOnce(static_cast<int>(next.limit.count()));
  sessions_.push_back(std::move(running));
}

void modal_driver::Exit(wxDialog* dialog) {
  // Destroying the session stops its timers, so neither can fire later with a reference to a
  // dialog that is gone.
  sessions_.remove_if([dialog](const std::unique_ptr<session>& s) { return s->dialog == dialog; });
}

}  // namespace testing_support
