#include "cloud/updater_linux.h"

#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cloud/platform/detached_process.h"
#include "fs.h"
#include "log.h"

namespace qor {

namespace {

// A leading '-' would be read as an option, and a bare name would be looked up in PATH.
std::string as_operand(const std::string& p) {
  if (p.empty()) return p;
  return p[0] == '-' || p.find('/') == std::string::npos ? "./" + p : p;
}

// pkexec starts its program in another working folder.
std::string absolute(const std::string& p) {
  if (p.empty() || p[0] == '/') return p;
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return p;
  return std::string(cwd) + "/" + p;
}

// True when new entries can be made in the folder, without touching it.
bool is_writable_dir(const std::string& folder) {
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// Replaces the file with `text`, never writing through a file or link that was already there.
bool write_script(fs& fs, const std::string& script, const std::string& text) {
  fs.rm(script);
  std::unique_ptr<file> out = fs.open_w(script);
  if (!out->is_valid()) {
    QOR_LOG_ERROR("Cannot write the installer {}", script);
    return false;
  }
  const bool written = out->fwrite(text.data(), 1, text.size()) == text.size();
  if (out->close() != 0 || !written) {
    QOR_LOG_ERROR("Cannot write the installer {}", script);
    return false;
  }
  return true;
}

bool started_as_admin(fs& fs, std::vector<std::string> argv) {
  return platform::start_detached_as_admin(fs, std::move(argv)) == platform::admin_start::started;
}

}  // namespace

updater_linux::updater_linux() : stopped_pid_(::getpid()) {}

updater_linux::updater_linux(pid_t stopped_pid) : stopped_pid_(stopped_pid) {}

const std::string& updater_linux::generated_script() {
  static const std::string text =
      "#!/bin/sh\n"
      "# $1 process to stop, $2 unpacked folder, $3 program name, $4 install folder,\n"
      "# $5 program path.\n"
      "kill -TERM \"$1\" 2>/dev/null\n"
      "i=0\n"
      "while kill -0 \"$1\" 2>/dev/null; do\n"
      "  i=$((i + 1))\n"
      "  if [ \"$i\" -eq 300 ]; then kill -KILL \"$1\" 2>/dev/null; fi\n"
      "  if [ \"$i\" -ge 350 ]; then break; fi\n"
      "  sleep 0.1\n"
      "done\n"
      "cp -rvf -- \"$2/$3/.\" \"$4/\" || exit 1\n"
      "chmod +x -- \"$5\" || exit 1\n"
      "if [ -n \"$6\" ]; then mkdir -- \"$6\"; else \"$5\" & fi\n";
  return text;
}

const std::string& updater_linux::restart_script() {
  static const std::string text =
      "#!/bin/sh\n"
      "# $1 process being replaced, $2 the installer's mark, $3 program path.\n"
      "while kill -0 \"$1\" 2>/dev/null; do sleep 0.1; done\n"
      "i=0\n"
      "while [ ! -d \"$2\" ]; do\n"
      "  i=$((i + 1))\n"
      "  if [ \"$i\" -ge 3000 ]; then exit 1; fi\n"
      "  sleep 0.2\n"
      "done\n"
      "exec \"$3\"\n";
  return text;
}

bool updater_linux::update_with_zip(fs& fs, const path& unpacked_dir, const path& app_path) {
  const std::string install = as_operand(app_path.get_parent_dir_u8());
  if (!fs.dir_exists(install)) {
    QOR_LOG_ERROR("The install folder {} does not exist", install);
    return false;
  }
  // A copy into a folder the user cannot write needs the administrator's rights.
  const bool as_admin = !is_writable_dir(install);
  if (as_admin) {
    QOR_LOG_INFO("The install folder {} is not writable; asking for administrator rights", install);
  }
  const auto operand = [as_admin](const std::string& p) {
    return as_admin ? absolute(p) : as_operand(p);
  };
  const std::string unpacked = operand(unpacked_dir.get_path_u8());
  const std::string app = operand(app_path.get_path_u8());
  const std::string name = app_path.get_name_u8();
  const std::string pid = std::to_string(stopped_pid_);

  const std::string package_script = unpacked + "/updater.sh";
  if (fs.file_exists(package_script)) {
    QOR_LOG_INFO("Running the package's installer {}", package_script);
    if (as_admin) {
      return started_as_admin(fs, {"/bin/sh", package_script, unpacked, operand(install), pid});
    }
    return platform::start_detached(fs, {"sh", package_script, unpacked, install, pid});
  }

  const std::string script = unpacked + "/updater_gen.sh";
  if (!write_script(fs, script, generated_script())) return false;
  QOR_LOG_DEBUG("{}:{}> Running script:{} with {} {} {} {} {}", __FILE__, __LINE__,
                generated_script(), pid, unpacked, name, install, app);
  if (!as_admin) {
    return platform::start_detached(fs, {"sh", script, pid, unpacked, name, install, app});
  }

  // Started by the administrator's installer, the program would run with its rights: the
  // installer leaves a mark instead, and a process of the user's starts the program.
  const std::string restarter = unpacked + "/restart_gen.sh";
  const std::string mark = unpacked + "/installed";
  if (!write_script(fs, restarter, restart_script())) return false;
  if (!started_as_admin(fs,
                        {"/bin/sh", script, pid, unpacked, name, operand(install), app, mark})) {
    return false;
  }
  if (!platform::start_detached(fs, {"sh", restarter, pid, mark, app})) {
    QOR_LOG_ERROR("The program cannot be started again after the update");
  }
  return true;
}

bool updater_linux::update_with_exe(fs& fs, const path& exe_path) {
  return platform::start_detached(fs, {as_operand(exe_path.get_path_u8())});
}

}  // namespace qor
