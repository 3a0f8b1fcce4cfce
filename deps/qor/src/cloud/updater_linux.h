#ifndef QOR_CLOUD_UPDATER_LINUX_H_
#define QOR_CLOUD_UPDATER_LINUX_H_

#include <sys/types.h>

#include <string>

#include "cloud/updater.h"

namespace qor {

// The updater of this platform. The install folder is the program's own folder; when the user
// may not write it, the installer runs through the administrator prompt. Every value reaches the
// installer as an argument of its own (no shell command line is built from paths), and the
// installer stops exactly one process by its id instead of every process whose command line matches
// the program's name.
class updater_linux : public updater {
 public:
  // The process the installer stops is this one.
  updater_linux();
  // The process the installer stops before it replaces the program.
  explicit updater_linux(pid_t stopped_pid);

  // With the package's own "updater.sh", runs it as `sh updater.sh <unpacked> <install> <pid>`;
  // without it, writes "updater_gen.sh" into the unpacked folder, which stops the process,
  // copies "<unpacked>/<program name>/." over the install folder and starts the program again.
  // Through the administrator prompt, false when it is refused or missing: nothing then runs.
  bool update_with_zip(fs& fs, const path& unpacked_dir, const path& app_path) override;
  bool update_with_exe(fs& fs, const path& exe_path) override;

  // The text of "updater_gen.sh". It takes its values as positional arguments: the process id,
  // the unpacked folder, the program name, the install folder and the program path; and, when
  // run with administrator rights, the folder it makes once done instead of starting the program.
  static const std::string& generated_script();
  // The text of "restart_gen.sh", which starts the program as the user after an install with
  // administrator rights: the process id, the installer's mark and the program path.
  static const std::string& restart_script();

 private:
  pid_t stopped_pid_;
};

}  // namespace qor

#endif  // QOR_CLOUD_UPDATER_LINUX_H_
