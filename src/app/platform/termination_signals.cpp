#include "app/platform/termination_signals.h"

#include <glib-unix.h>
#include <signal.h>

#include <utility>

TerminationSignals::TerminationSignals(std::function<void(int)> on_signal)
    : on_signal_(std::move(on_signal)) {
  // Reserved first: each source keeps a pointer into the vector.
  sources_.reserve(3);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    sources_.push_back(Source{this, signal, 0});
    sources_.back().id = g_unix_signal_add(signal, &TerminationSignals::OnSignal, &sources_.back());
  }
}

TerminationSignals::~TerminationSignals() {
  // GLib restores the default action once a signal's last source is gone.
  for (const Source& source : sources_) {
    if (source.id != 0) g_source_remove(source.id);
  }
}

int TerminationSignals::OnSignal(void* self_and_signal) {
  const Source& source = *static_cast<Source*>(self_and_signal);
  source.owner->on_signal_(source.signal);
  return G_SOURCE_CONTINUE;
}
