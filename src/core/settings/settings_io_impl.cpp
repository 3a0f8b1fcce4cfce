#include "core/settings/settings_io_impl.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bytes.h"
#include "core/config.h"
#include "core/settings/settings_parser.h"
#include "crypt.h"
#include "file.h"
#include "log.h"
#include "platform/unique_fd.h"
#include "platform_paths.h"

namespace {

constexpr int kTagLength = 14;

qor::bytes Key() { return qor::bytes(config::SETTINGS_KEY); }
qor::bytes Nonce() { return qor::bytes(config::SETTINGS_NONCE); }

// Reads to the end through the open handle, so a writer renaming a new file into place
// meanwhile cannot make the size and the content disagree.
bool ReadAll(qor::file& file, std::vector<uint8_t>& data) {
  uint8_t chunk[16 * 1024];
  for (;;) {
    const size_t n = file.fread(chunk, 1, sizeof(chunk));
    data.insert(data.end(), chunk, chunk + n);
    if (n < sizeof(chunk)) return file.feof() != 0;
  }
}

constexpr const char* kTempInfix = ".tmp.";
// mkostemp's part of a temporary file's name.
constexpr size_t kTempSuffixLength = 6;
// Unusable files kept aside: the first ones, which hold what the user had before anything went
// wrong, and the latest one in the last place.
constexpr int kKeptAside = 3;

// Moves `from` to `to` unless `to` exists; false with errno EEXIST when it does.
bool RenameNoReplace(const qor::path& from, const qor::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: check first, which a rival process could race.
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// Whatever the file held (the user's folders, the remembered login) stays recoverable, and a
// file kept aside earlier is not overwritten by a later one.
void KeepAside(const qor::path& file) {
  for (int index = 0; index < kKeptAside; ++index) {
    const qor::path bad = SettingsIOImpl::GetBadFilePath(file, index);
    const bool last = index == kKeptAside - 1;
    if (last ? ::rename(file.c_str(), bad.c_str()) == 0 : RenameNoReplace(file, bad)) {
      QOR_LOG_WARN("Kept the unusable settings file aside as {}", bad.str());
      return;
    }
    if (errno != EEXIST) break;
  }
  QOR_LOG_ERROR("Failed to keep the unusable settings file aside (errno {})", errno);
}

// The settings folder, locked: writers share it while their temporary file exists, and
// whoever holds it alone knows that every temporary file there is a dead writer's.
qor::unique_fd LockFolder(const qor::path& file, int operation) {
  qor::unique_fd folder(
      ::open(file.get_parent_dir_u8().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return folder;
  while (::flock(folder.get(), operation) != 0) {
    if (errno != EINTR) return qor::unique_fd();
  }
  return folder;
}

bool IsTempFileOf(const std::string& name, const std::string& file_name) {
  const std::string prefix = file_name + kTempInfix;
  return name.size() == prefix.size() + kTempSuffixLength &&
         name.compare(0, prefix.size(), prefix) == 0;
}

// Removes the temporary files that writers killed mid-write left beside `file`. Nothing when a
// writer, in this process or another, is at work: the next load tidies up.
void RemoveStaleTempFiles(const qor::path& file) {
  const qor::unique_fd lock = LockFolder(file, LOCK_EX | LOCK_NB);
  if (!lock.valid()) return;
  const std::string folder = file.get_parent_dir_u8();
  const std::string file_name = file.get_name_u8();
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(dir)) {
    if (IsTempFileOf(entry->d_name, file_name)) stale.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  for (const std::string& name : stale) {
    if (::unlink((folder + "/" + name).c_str()) == 0) {
      QOR_LOG_INFO("Removed a temporary settings file left by an interrupted write");
    }
  }
}

bool WriteFully(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// So that the rename itself survives a power loss.
void SyncFolder(const qor::path& file) {
  qor::unique_fd folder(
      ::open(file.get_parent_dir_u8().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.valid()) ::fsync(folder.get());
}

// Writes `data` to a fresh 0600 file beside `file`, flushes it and renames it over `file`.
bool ReplaceFile(const qor::path& file, const qor::bytes& data) {
  const qor::unique_fd shared = LockFolder(file, LOCK_SH);
  std::string temp = file.str() + kTempInfix + "XXXXXX";
  qor::unique_fd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.valid()) {
    QOR_LOG_ERROR("Failed to open settings file for writing.");
    return false;
  }
  bool ok = WriteFully(fd.get(), data.get(), data.size());
  if (!ok) QOR_LOG_WARN("Failed to write the settings file (errno {})", errno);
  if (ok && ::fsync(fd.get()) != 0) {
    QOR_LOG_WARN("Failed to flush the settings file (errno {})", errno);
    ok = false;
  }
  if (::close(fd.release()) != 0 && ok) {
    QOR_LOG_WARN("Failed to close the settings file (errno {})", errno);
    ok = false;
  }
  if (ok && ::rename(temp.c_str(), file.c_str()) != 0) {
    QOR_LOG_ERROR("Failed to replace the settings file (errno {})", errno);
    ok = false;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  SyncFolder(file);
  return true;
}

}  // namespace

qor::path SettingsIOImpl::GetSettingsFilePath() {
  return qor::path(qor::get_settings_path().str() + "/" + config::SETTINGS_NAME);
}

qor::path SettingsIOImpl::GetBadFilePath(const qor::path& file, int index) {
  return qor::path(index == 0 ? file.str() + ".bad" : file.str() + ".bad." + std::to_string(index));
}

bool SettingsIOImpl::Load(qor::fs& fs, Settings& settings) {
  return Load(fs, settings, GetSettingsFilePath());
}

bool SettingsIOImpl::Write(qor::fs& fs, Settings& settings) {
  const qor::path file = GetSettingsFilePath();
  fs.mkpath(qor::path(file.get_parent_dir_u8()));
  return Write(fs, settings, file);
}

bool SettingsIOImpl::Load(qor::fs& fs, Settings& settings, const qor::path& file) {
  QOR_LOG_DEBUG("Loading the settings");
  RemoveStaleTempFiles(file);
  std::unique_ptr<qor::file> handle = fs.open_rb(file);
  if (!handle->is_valid()) {
    QOR_LOG_ERROR("Settings filehandle is not valid (not exists)");
    if (fs.exists(file)) KeepAside(file);
    return false;
  }
  std::vector<uint8_t> data;
  const bool read = ReadAll(*handle, data);
  handle.reset();
  if (!read) {
    QOR_LOG_ERROR("Failed to read the settings file");
    KeepAside(file);
    return false;
  }
  if (data.size() < kTagLength) {
    QOR_LOG_ERROR("The settings file is too short ({} bytes)", data.size());
    KeepAside(file);
    return false;
  }
  const qor::bytes input(data.data(), data.size());
  // Room for the plaintext and a terminator.
  qor::bytes output(data.size() - kTagLength + 1);
  const qor::crypt_res_t result =
      qor::decrypt(input, output, Key(), Nonce(), config::SETTINGS_AAD, kTagLength);
  if (result != qor::crypt_ok) {
    QOR_LOG_ERROR("Failed to decrypt settings file (error {})", static_cast<int>(result));
    KeepAside(file);
    return false;
  }
  char* plain = reinterpret_cast<char*>(output.get());
  plain[output.size() - 1] = '\0';
  const std::string text(plain, ::strnlen(plain, output.size()));
  if (!SettingsParser().Parse(settings, text)) {
    QOR_LOG_ERROR("The settings file does not hold a settings document");
    KeepAside(file);
    return false;
  }
  return true;
}

bool SettingsIOImpl::Write(qor::fs&, Settings& settings, const qor::path& file) {
  QOR_LOG_DEBUG("Writing the settings");
  // The snapshot's number orders it among concurrent writes: one that finds a newer snapshot
  // already on disk leaves it there rather than put older settings back.
  std::string text;
  uint64_t snapshot = 0;
  {
    Settings::Guard lock = settings.Lock();
    text = settings.ToJson();
    snapshot = ++snapshots_;
  }
  const qor::bytes input(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  qor::bytes output(text.size() + kTagLength);
  const qor::crypt_res_t result =
      qor::encrypt(input, output, Key(), Nonce(), config::SETTINGS_AAD, kTagLength);
  if (result != qor::crypt_ok) {
    QOR_LOG_ERROR("Failed to encrypt settings file (error {})", static_cast<int>(result));
    return false;
  }
  std::lock_guard<std::mutex> write_lock(write_mutex_);
  uint64_t& written = written_[file.str()];
  if (written > snapshot) return true;
  if (!ReplaceFile(file, output)) return false;
  written = snapshot;
  return true;
}
