/*
 * Turns launch at login on and off by writing or removing one file; no state is cached, so
 * IsStartupEnabled asks the file system on each call.
 */
#include "service/startup_service.h"

#include <fmt/format.h>
#include <wx/stdpaths.h>

#include <optional>

#include "core/config.h"
#include "log.h"
#include "platform_paths.h"
#include "service/platform/desktop_entry.h"

StartupService::StartupService(qor::fs& fs, const std::string& name)
    : path_(fmt::format("{}/{}", qor::get_startup_path().str(), name)), name_(name), fs_(fs) {
  QOR_LOG_DEBUG("Startup path \"{}\"", path_.str());
  fs_.mkpath(qor::get_startup_path());
}

bool StartupService::IsStartupEnabled() { return fs_.file_exists(path_); }

void StartupService::EnableStartup() {
  QOR_LOG_INFO("Create startup file \"{}\"", path_.str());
  // The UTF-8 buffer is a temporary that ends with this statement, so its bytes are copied into a
  // string at once.
  const std::string executable = wxStandardPaths::Get().GetExecutablePath().utf8_str().data();
  const std::optional<std::string> text =
      platform::autostart_desktop_entry(config::APP_NAME, executable);
  // Checked before the file is opened, so a refused path leaves an older entry as it was.
  if (!text) {
    QOR_LOG_WARN("Executable path \"{}\" cannot be written into a startup file", executable);
    return;
  }
  auto file = fs_.open_w(path_);
  if (!file->is_valid()) {
    QOR_LOG_DEBUG("Failed to open ({}) for writing", path_.str());
    return;
  }
  QOR_LOG_DEBUG("Wrote startup script \"{}\"", *text);
  file->fputs(text->c_str());
}

void StartupService::DisableStartup() {
  QOR_LOG_INFO("Remove startup file \"{}\"", path_.str());
  fs_.rm(path_);
}
