#ifndef QOR_LOG_H_
#define QOR_LOG_H_

#include <spdlog/spdlog.h>

#include <memory>

namespace qor {

// Build switches of the logger; a build with WRITE_TO_FILE or ENCRYPT_LOG off is not supported.
constexpr bool ENABLE_LOG = true;
constexpr bool WRITE_TO_FILE = true;
constexpr bool ENCRYPT_LOG = true;

constexpr const char* LOG_FILE = "tavrenholt_vane.log";

// The one process-wide logger "console": standard output plus the scrambled rotating file.
class spdlogger {
 public:
  static std::shared_ptr<spdlog::logger>& Get();
};

// The part of a source path after its last '/', evaluated at compile time.
constexpr const char* log_base_name(const char* file) {
  const char* base = file;
  for (const char* p = file; *p != '\0'; ++p) {
    if (*p == '/') base = p + 1;
  }
  return base;
}

}  // namespace qor

// Every log line starts "file:line> ". The format must be a literal: outside text is always
// passed as an argument, never as the format.
#define QOR_LOG(level, format, ...)                                                         \
  do {                                                                                       \
    if constexpr (qor::ENABLE_LOG) {                                                         \
      qor::spdlogger::Get()->log(level, "{}:{}> " format, qor::log_base_name(__FILE__),      \
                                 __LINE__ __VA_OPT__(, ) __VA_ARGS__);                       \
    }                                                                                        \
  } while (0)

#define QOR_LOG_TRACE(format, ...) QOR_LOG(spdlog::level::trace, format __VA_OPT__(, ) __VA_ARGS__)
#define QOR_LOG_DEBUG(format, ...) QOR_LOG(spdlog::level::debug, format __VA_OPT__(, ) __VA_ARGS__)
#define QOR_LOG_INFO(format, ...) QOR_LOG(spdlog::level::info, format __VA_OPT__(, ) __VA_ARGS__)
#define QOR_LOG_WARN(format, ...) QOR_LOG(spdlog::level::warn, format __VA_OPT__(, ) __VA_ARGS__)
#define QOR_LOG_ERROR(format, ...) QOR_LOG(spdlog::level::err, format __VA_OPT__(, ) __VA_ARGS__)

#endif  // QOR_LOG_H_
