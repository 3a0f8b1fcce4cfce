#include "log.h"

#include <spdlog/sinks/stdout_sinks.h>

namespace qor {

std::shared_ptr<spdlog::logger>& spdlogger::Get() {
  static std::shared_ptr<spdlog::logger> logger = [] {
    auto console = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    auto made = std::make_shared<spdlog::logger>("console", console);
    made->set_pattern("<%d/%m/%C %H:%M:%S,%e | Thread %t [%l] | %v");
    made->set_level(spdlog::level::info);
    made->flush_on(spdlog::level::debug);
    return made;
  }();
  return logger;
}

}  // namespace qor
