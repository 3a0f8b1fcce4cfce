/*
 * Works out the user's folders and a device name from environment variables, the password database
 * and the host. Each path getter keeps its result in a function-local static, so changes made to
 * the environment after the first call go unnoticed. An empty string stands for a home folder or
 * host name that cannot be found.
 */
#include "platform_paths.h"

#include <fmt/format.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/machine_id.h"

namespace qor {

namespace {

// An unset or empty variable counts as absent.
const char* env(const char* name) {
  const char* value = std::getenv(name);
  return (value != nullptr && value[0] != '\0') ? value : nullptr;
}

bool is_absolute(const char* value) { return value != nullptr && value[0] == '/'; }

// "" when neither HOME nor the password database gives one.
std::string home_folder() {
  if (const char* home = env("HOME")) return home;
  const passwd* entry = ::getpwuid(::getuid());
  if (entry != nullptr && entry->pw_dir != nullptr) return entry->pw_dir;
  return "";
}

std::string xdg_folder(const char* variable, const char* under_home, const char* suffix) {
  const char* xdg = env(variable);
  // A relative value is ignored, as the XDG specification asks. With "/data" and the suffix
  // "/autostart" the result is "/data/autostart"; `under_home` plays no part here.
  if (is_absolute(xdg)) return fmt::format("{}{}", xdg, suffix);
  const std::string home = home_folder();
  if (home.empty()) return "";
  return fmt::format("{}/{}{}", home, under_home, suffix);
}

std::string host_name() {
  char buffer[256] = {};
  if (::gethostname(buffer, sizeof(buffer) - 1) != 0) return "";
  // A truncated name need not be terminated.
  buffer[sizeof(buffer) - 1] = '\0';
  return buffer;
}

}  // namespace

const path& get_settings_path() {
  static const path settings(xdg_folder("XDG_DATA_HOME", ".local/share", ""));
  return settings;
}

const path& get_startup_path() {
  static const path startup(xdg_folder("XDG_CONFIG_HOME", ".config", "/autostart"));
  return startup;
}

const path& get_temp_path() {
  static const path temp([] {
    const char* value = env("TMPDIR");
    return std::string(value != nullptr ? value : "/tmp");
  }());
  return temp;
}

const path& get_install_lang_path() {
  static const path lang("lang");
  return lang;
}

const path& get_device_name() {
  // The underscore stays even when a part is empty: no machine id and the host "pc" give "_pc".
  static const path device(fmt::format("{}_{}", get_machine_id(), host_name()));
  return device;
}

std::string get_machine_id() { return platform::read_machine_id("/sys/class/net"); }

}  // namespace qor
