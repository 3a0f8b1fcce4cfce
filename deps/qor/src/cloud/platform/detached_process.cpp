#include "cloud/platform/detached_process.h"

#include "fs.h"
#include "log.h"

namespace qor::platform {

namespace {

// pkexec's own exit statuses.
constexpr int kPromptCancelled = 126;
constexpr int kNotAuthorised = 127;

}  // namespace

bool start_detached(fs& fs, std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"setsid", "-f"});
  return fs.run(argv) == 0;
}

admin_start start_detached_as_admin(fs& fs, std::vector<std::string> argv) {
  // setsid forks and returns at once, so pkexec's status is the prompt's answer.
  argv.insert(argv.begin(), {"pkexec", "/usr/bin/setsid", "-f"});
  const int status = fs.run(argv);
  if (status == 0) return admin_start::started;
  if (status == kPromptCancelled || status == kNotAuthorised) {
    QOR_LOG_INFO("The administrator prompt was refused ({})", status);
    return admin_start::refused;
  }
  if (status < 0) {
    QOR_LOG_ERROR("The administrator prompt pkexec cannot be started");
  } else {
    QOR_LOG_ERROR("The administrator prompt ended with {}", status);
  }
  return admin_start::failed;
}

}  // namespace qor::platform
