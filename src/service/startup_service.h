#ifndef QOR_STARTUP_SERVICE_H_
#define QOR_STARTUP_SERVICE_H_

#include <string>

#include "fs.h"
#include "path.h"

// Launch at login: an autostart entry in the user's autostart folder that starts this
// executable with the argument "hide". The entry is on exactly while its file exists.
class StartupService {
 public:
  // Creates the autostart folder (not the entry). `name` is the entry's file name,
  // normally config::STARTUP_SCRIPT.
  StartupService(qor::fs& fs, const std::string& name);

  bool IsStartupEnabled();
  // Writes the entry for the running executable, replacing any older one. A failure is logged
  // only; IsStartupEnabled then tells what is on disk.
  void EnableStartup();
  // Removes the entry; removing a missing one changes nothing.
  void DisableStartup();

 private:
  qor::path path_;
  std::string name_;
  qor::fs& fs_;
};

#endif  // QOR_STARTUP_SERVICE_H_
