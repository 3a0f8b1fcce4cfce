#include <fmt/format.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <sys/stat.h>

#include <ctime>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "fs_impl.h"
#include "log.h"
#include "platform_paths.h"
#include "string_utils.h"
#include "xor_encrypted_rotating_file_sink.h"

namespace qor {

namespace {

constexpr size_t kMaxLogSize = 5242880;
constexpr size_t kRotatedLogs = 5;

// The message of a line, escaped: outside text in it (file names, paths, what the service
// replied) can neither break the line nor forge another one.
class escaped_message : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    const std::string text = escape_for_log(std::string(msg.payload.data(), msg.payload.size()));
    dest.append(text.data(), text.data() + text.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<escaped_message>();
  }
};

// Null when the log file cannot be used; the logger then writes to standard output alone.
spdlog::sink_ptr make_file_sink() {
  const std::string settings = get_settings_path().str();
  // Without a settings folder the log would land in the root folder.
  if (settings.empty()) return nullptr;
  try {
    const std::string log_path = fmt::format("{}/TavrenholtLogs/{}", settings, LOG_FILE);
    const std::string folder = before_last(log_path, '/');
    fs_impl fs;
    fs.mkpath(folder);
    ::chmod(folder.c_str(), 0700);
    return std::make_shared<xor_encrypted_rotating_file_sink_mt>(log_path, kMaxLogSize,
                                                                 kRotatedLogs);
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::shared_ptr<spdlog::logger> make_logger() {
  std::vector<spdlog::sink_ptr> sinks{std::make_shared<spdlog::sinks::stdout_sink_mt>()};
  if constexpr (WRITE_TO_FILE) {
    if (spdlog::sink_ptr file_sink = make_file_sink()) sinks.push_back(std::move(file_sink));
  }
  auto made = std::make_shared<spdlog::logger>("console", sinks.begin(), sinks.end());
  auto formatter = std::make_unique<spdlog::pattern_formatter>();
  formatter->add_flag<escaped_message>('v').set_pattern(
      "<%d/%m/%C %H:%M:%S,%e | Thread %t [%l] | %v");
  made->set_formatter(std::move(formatter));
  made->set_level(spdlog::level::info);
  made->flush_on(spdlog::level::debug);
  return made;
}

}  // namespace

std::shared_ptr<spdlog::logger>& spdlogger::Get() {
  // Never destroyed, so that objects torn down at exit can still log.
  static auto* logger = new std::shared_ptr<spdlog::logger>(make_logger());
  return *logger;
}

}  // namespace qor
