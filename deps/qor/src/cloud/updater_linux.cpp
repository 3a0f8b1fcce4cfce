#include "cloud/updater_linux.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "fs.h"
#include "log.h"

namespace qor {

namespace {

// A leading '-' would be read as an option, and a bare name would be looked up in PATH.
std::string as_operand(const std::string& p) {
  if (p.empty()) return p;
  return p[0] == '-' || p.find('/') == std::string::npos ? "./" + p : p;
}

// True when new entries can be made in the folder, without touching it.
bool is_writable_dir(fs& fs, const std::string& folder) {
  return fs.dir_exists(folder) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// Starts the command in a session of its own and returns once it is started.
bool start_detached(fs& fs, std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"setsid", "-f"});
  return fs.run(argv) == 0;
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
      "\"$5\" &\n";
  return text;
}

bool updater_linux::update_with_zip(fs& fs, const path& unpacked_dir, const path& app_path) {
  const std::string unpacked = as_operand(unpacked_dir.get_path_u8());
  const std::string app = as_operand(app_path.get_path_u8());
  const std::string install = as_operand(app_path.get_parent_dir_u8());
  const std::string name = app_path.get_name_u8();
  const std::string pid = std::to_string(stopped_pid_);

  // A copy into a folder the user cannot write would fail unseen and restart the old version.
  if (!is_writable_dir(fs, install)) {
    QOR_LOG_ERROR("The install folder {} is not writable", install);
    return false;
  }

  const std::string package_script = unpacked + "/updater.sh";
  if (fs.file_exists(package_script)) {
    QOR_LOG_INFO("Running the package's installer {}", package_script);
    return start_detached(fs, {"sh", package_script, unpacked, install, pid});
  }

  const std::string script = unpacked + "/updater_gen.sh";
  // Never write through a file or link that was already there.
  fs.rm(script);
  {
    std::unique_ptr<file> out = fs.open_w(script);
    if (!out->is_valid()) {
      QOR_LOG_ERROR("Cannot write the installer {}", script);
      return false;
    }
    const std::string& text = generated_script();
    const bool written = out->fwrite(text.data(), 1, text.size()) == text.size();
    if (out->close() != 0 || !written) {
      QOR_LOG_ERROR("Cannot write the installer {}", script);
      return false;
    }
  }
  QOR_LOG_DEBUG("{}:{}> Running script:{} with {} {} {} {} {}", __FILE__, __LINE__,
                generated_script(), pid, unpacked, name, install, app);
  return start_detached(fs, {"sh", script, pid, unpacked, name, install, app});
}

bool updater_linux::update_with_exe(fs& fs, const path& exe_path) {
  return start_detached(fs, {as_operand(exe_path.get_path_u8())});
}

}  // namespace qor
