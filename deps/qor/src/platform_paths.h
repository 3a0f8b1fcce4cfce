#ifndef QOR_PLATFORM_PATHS_H_
#define QOR_PLATFORM_PATHS_H_

#include <string>

#include "path.h"

namespace qor {

// The per-user folders and this computer's identity. Each path is computed on the first call,
// from any thread, and then kept unchanged for the life of the process.

// The per-user data folder: $XDG_DATA_HOME when it is absolute, else "{home}/.local/share".
// The home folder is $HOME, or the password database's entry for the user when HOME is unset
// or empty; with neither the path is empty.
const path& get_settings_path();
// The folder of launch-at-login entries: "$XDG_CONFIG_HOME/autostart" when that variable is
// absolute, else "{home}/.config/autostart".
const path& get_startup_path();
// $TMPDIR exactly as set (it may end with '/'), else "/tmp" (also for an empty TMPDIR).
const path& get_temp_path();
// The relative path "lang".
const path& get_install_lang_path();
// "{machine id}_{host name}".
const path& get_device_name();
// The hardware address of a network interface, "xx:xx:xx:xx:xx:xx", or "" when there is none.
// Read afresh on every call.
std::string get_machine_id();

}  // namespace qor

#endif  // QOR_PLATFORM_PATHS_H_
