#ifndef QOR_SETTINGS_IO_IMPL_H_
#define QOR_SETTINGS_IO_IMPL_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/settings/settings_io.h"
#include "path.h"

// The settings document encrypted with AES-128-CCM under the build's settings key and nonce,
// with a 14-byte tag after the ciphertext; no header. The file lies at
// "{settings folder}/{config::SETTINGS_NAME}".
//
// A write goes to a fresh temporary file (mode 0600) beside the settings file, is flushed to
// disk and then renamed over it, so a crash or a full disk leaves either the old or the new
// file, never a damaged one; Load removes the temporary files of writers killed mid-write.
// Writes are serialised. A file that exists but cannot be read, decrypted or parsed is moved
// aside by Load to "{file}.bad", or "{file}.bad.1" and "{file}.bad.2" when those are taken, so the
// defaults written after a failed load do not destroy what it held; once all three are taken,
// the newest unusable file replaces "{file}.bad.2".
class SettingsIOImpl : public SettingsIO {
 public:
  SettingsIOImpl() = default;
  SettingsIOImpl(const SettingsIOImpl&) = delete;
  SettingsIOImpl& operator=(const SettingsIOImpl&) = delete;

  bool Load(qor::fs& fs, Settings& settings) override;
  // Also makes every missing folder on the way to the file.
  bool Write(qor::fs& fs, Settings& settings) override;

  bool Load(qor::fs& fs, Settings& settings, const qor::path& file);
  bool Write(qor::fs& fs, Settings& settings, const qor::path& file);

  // The settings file of this user.
  static qor::path GetSettingsFilePath();
  // Where Load keeps a file it could not use: index 0 is the first place it tries.
  static qor::path GetBadFilePath(const qor::path& file, int index = 0);

 private:
  std::atomic<uint64_t> snapshots_{0};
  std::mutex write_mutex_;
  // Per file, the number of the snapshot it holds; guarded by write_mutex_.
  std::unordered_map<std::string, uint64_t> written_;
};

#endif  // QOR_SETTINGS_IO_IMPL_H_
