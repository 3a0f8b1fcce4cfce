// The benchmarks print their tables alone: the log's copy on standard output goes, its file
// (the cost the application pays) stays.

#ifndef BENCH_QUIET_LOG_H_
#define BENCH_QUIET_LOG_H_

#include <spdlog/sinks/stdout_sinks.h>

#include <algorithm>

#include "log.h"

namespace bench_support {

// Call it before any thread logs, once HOME names the folder the log file should go to.
inline void drop_console_log() {
  auto& sinks = qor::spdlogger::Get()->sinks();
  sinks.erase(std::remove_if(sinks.begin(), sinks.end(),
                             [](const spdlog::sink_ptr& sink) {
                               return dynamic_cast<spdlog::sinks::stdout_sink_mt*>(sink.get()) !=
                                      nullptr;
                             }),
              sinks.end());
}

}  // namespace bench_support

#endif  // BENCH_QUIET_LOG_H_
