#ifndef QOR_SETTINGS_IO_H_
#define QOR_SETTINGS_IO_H_

#include "core/settings/settings.h"
#include "fs.h"

// The settings store: the whole `Settings` object in one encrypted file. Nothing is thrown.
class SettingsIO {
 public:
  virtual ~SettingsIO() {}

  // Reads the settings file into `settings`; false when it is missing or cannot be read,
  // decrypted or parsed, with `settings` then unchanged.
  virtual bool Load(qor::fs& fs, Settings& settings) = 0;
  // Replaces the settings file with the whole of `settings`; false on failure, with the
  // previous file left as it was.
  virtual bool Write(qor::fs& fs, Settings& settings) = 0;
};

#endif  // QOR_SETTINGS_IO_H_
