#ifndef TESTING_LOG_CAPTURE_H_
#define TESTING_LOG_CAPTURE_H_

#include <spdlog/sinks/ringbuffer_sink.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "log.h"

namespace testing_support {

// Everything the process logger writes while it lives, at every level, as bare messages
// ("file:line> text") or in another spdlog `pattern` ("[%l] %v" shows the level). The logger's
// sink list is not guarded: make it before the threads that log start, and let it go after
// they end.
class log_capture {
 public:
  explicit log_capture(const std::string& pattern = "%v")
      : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(10000)),
        level_(qor::spdlogger::Get()->level()) {
    sink_->set_pattern(pattern);
    qor::spdlogger::Get()->sinks().push_back(sink_);
    qor::spdlogger::Get()->set_level(spdlog::level::trace);
  }
  ~log_capture() {
    auto& sinks = qor::spdlogger::Get()->sinks();
    for (auto it = sinks.begin(); it != sinks.end(); ++it) {
      if (*it == sink_) {
        sinks.erase(it);
        break;
      }
    }
    qor::spdlogger::Get()->set_level(level_);
  }
  log_capture(const log_capture&) = delete;
  log_capture& operator=(const log_capture&) = delete;

  // Without their line ends.
  std::vector<std::string> lines() const {
    std::vector<std::string> lines = sink_->last_formatted();
    for (std::string& line : lines) {
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    }
    return lines;
  }
  // Every line, each ended by a line break.
  std::string text() const {
    std::string all;
    for (const std::string& line : lines()) all += line + "\n";
    return all;
  }
  bool contains(const std::string& text) const { return count(text) > 0; }
  // The lines that hold `text`.
  std::vector<std::string> with(const std::string& text) const {
    std::vector<std::string> found;
    for (const std::string& line : lines()) {
      if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
  }
  // The number of lines that hold `text`.
  size_t count(const std::string& text) const {
    size_t n = 0;
    for (const std::string& line : lines()) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  // Waits until `n` lines hold `text`; false on timeout.
  bool wait_for(const std::string& text, std::chrono::milliseconds timeout, size_t n = 1) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (count(text) < n) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
  spdlog::level::level_enum level_;
};

}  // namespace testing_support

#endif  // TESTING_LOG_CAPTURE_H_
