#ifndef QOR_CLOUD_UPDATER_H_
#define QOR_CLOUD_UPDATER_H_

#include "path.h"

namespace qor {

class fs;

// Installs an update package that has already been downloaded and checked. The install runs
// in the background and outlives the program, which it stops itself.
class updater {
 public:
  virtual ~updater() = default;

  // Installs the unpacked package over the program at `app_path`. False when nothing was
  // started: the administrator's rights a folder the user may not write needs were refused, the
  // generated script could not be written or the installer could not be started.
  virtual bool update_with_zip(fs& fs, const path& unpacked_dir, const path& app_path) = 0;
  // Starts the downloaded executable in the background.
  virtual bool update_with_exe(fs& fs, const path& exe_path) = 0;
};

}  // namespace qor

#endif  // QOR_CLOUD_UPDATER_H_
