/*
 * Captures what the shared spdlog logger writes, by hanging a ring buffer on it for the lifetime
 * of an object, and searches the formatted lines.
 */
#ifndef TESTS_FRAMES_HEADLESS_LOG_LINES_H_
#define TESTS_FRAMES_HEADLESS_LOG_LINES_H_

#include <spdlog/sinks/ringbuffer_sink.h>

#include <memory>
#include <string>
#include <vector>

#include "log.h"

namespace frames_testing {

// The lines logged at every level while it lives.
class log_lines {
 public:
  // The buffer keeps the newest 1000 lines and drops older ones. The former level is saved before
  // trace replaces it.
  log_lines()
      : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1000)),
        level_(qor::spdlogger::Get()->level()) {
    qor::spdlogger::Get()->sinks().push_back(sink_);
    qor::spdlogger::Get()->set_level(spdlog::level::trace);
  }
  ~log_lines() {
    // Removes whichever sink is last, so nested objects must end in reverse order of their
    // creation.
    qor::spdlogger::Get()->sinks().pop_back();
    qor::spdlogger::Get()->set_level(level_);
  }
  log_lines(const log_lines&) = delete;
  log_lines& operator=(const log_lines&) = delete;

  // The lines that hold `text`.
  std::vector<std::string> with(const std::string& text) const {
    std::vector<std::string> found;
    for (const std::string& line : sink_->last_formatted()) {
      if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
  }
  size_t count() const { return sink_->last_formatted().size(); }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
  spdlog::level::level_enum level_;
};

}  // namespace frames_testing

#endif  // TESTS_FRAMES_HEADLESS_LOG_LINES_H_
