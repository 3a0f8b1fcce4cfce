/*
 * Blends and compares colours, limits frame rates on a caller's stopwatch and brings windows to
 * the front. The limiters keep their state in the caller's stopwatch and counter, so each
 * independent limit needs its own.
 */
#include "ui/utils.h"

#include <wx/app.h>
#include <wx/stopwatch.h>
#include <wx/toplevel.h>

#include <cstdlib>

#include "ui/platform/window_activation.h"

namespace ui {
namespace {

// From 200 to 100 at 0.25 gives 175. A `t` above 1 can wrap: from 0 to 200 at 1.5 is 300, kept as
// 44.
unsigned char mix(unsigned char from, unsigned char to, double t) {
  const int value = static_cast<int>(from * (1.0 - t) + to * t);
  return static_cast<unsigned char>(std::abs(value) & 0xff);
}

bool too_early(wxStopWatch& watch, long threshold_ms) {
  const long elapsed = static_cast<long>(watch.TimeInMicro().GetValue() / 1000);
  if (elapsed < threshold_ms) return true;
  // Restarted only when a call passes, so the time of skipped calls adds up; at 60 frames a second
  // the threshold is 1000 / 60 = 16 ms.
  watch.Start(0);
  return false;
}

wxTopLevelWindow* front_window() {
  wxTopLevelWindow* shown = nullptr;
  for (wxWindow* window : wxTopLevelWindows) {
    auto* top = dynamic_cast<wxTopLevelWindow*>(window);
    // Windows waiting for deletion can still be in the list, so they are passed over.
    if (top == nullptr || !top->IsShown() || top->IsBeingDeleted()) continue;
    if (top->IsActive()) return top;
    shown = top;
  }
  return shown;
}

}  // namespace

wxColour Utils::TransistTo(const wxColour& from, const wxColour& to, double t) {
  return wxColour(mix(from.Red(), to.Red(), t), mix(from.Green(), to.Green(), t),
                  mix(from.Blue(), to.Blue(), t), 255);
}

bool Utils::Compare(wxColour a, wxColour b) {
  return a.Red() == b.Red() && a.Green() == b.Green() && a.Blue() == b.Blue() &&
         a.Alpha() == b.Alpha();
}

bool Utils::LimitFPS(wxStopWatch& watch, int fps) { return too_early(watch, 1000 / fps); }

bool Utils::LimitMillis(wxStopWatch& watch, int ms) { return too_early(watch, ms); }

float Utils::FPSLimit(wxStopWatch& watch, int& frames, int n) {
  ++frames;
  if (frames < n) return 0;
  // `n` must not be 0. With 50 the budget is 20 ms, so 25 ms on the watch gives −5.
  const float left = static_cast<float>(1000 / n) - static_cast<float>(watch.Time());
  watch.Start(0);
  return left;
}

void Utils::SetDoubleBuffered(wxWindow*) {}

void Utils::BringToFront(wxTopLevelWindow* window) {
  if (window == nullptr || !window->IsShown()) return;
  if (window->IsIconized()) window->Iconize(false);
  platform::ActivateWindow(*window);
}

void Utils::TakeFocus() {
  wxTopLevelWindow* window = front_window();
  if (window == nullptr) return;
  if (window->IsIconized()) window->Iconize(false);
  window->Raise();
}

}  // namespace ui
