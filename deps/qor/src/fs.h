#ifndef QOR_FS_H_
#define QOR_FS_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "file.h"
#include "path.h"

namespace qor {

// The one door to the local file system. No operation throws on a file-system failure; each
// reports through its result.
class fs {
 public:
  // (child path, true for a folder)
  using ls_callback = std::function<void(const path&, bool)>;
  using path_callback = std::function<void(const path&)>;

  virtual ~fs() = default;

  // 0 when the status cannot be read.
  virtual uint64_t get_file_size(const path& p) = 0;
  // Seconds since the Unix epoch; 0 when the status cannot be read.
  virtual uint64_t get_last_modified(const path& p) = 0;
  // False, outputs untouched, when the status cannot be read.
  virtual bool get_file_info(const path& p, uint64_t& size, uint64_t& modified) = 0;
  // Follows symbolic links.
  virtual bool exists(const path& p) = 0;
  // A regular file (following symbolic links).
  virtual bool file_exists(const path& p) = 0;
  // A folder (following symbolic links).
  virtual bool dir_exists(const path& p) = 0;
  // Makes every missing folder along the path (mode 0775 before the umask).
  virtual void mkpath(const path& p) = 0;

  // Always an object; is_valid() is false when the open failed.
  virtual std::unique_ptr<file> open_w(const path& p) = 0;
  virtual std::unique_ptr<file> open_r(const path& p) = 0;
  virtual std::unique_ptr<file> open_wb(const path& p) = 0;
  virtual std::unique_ptr<file> open_rb(const path& p) = 0;
  // Creates `p` with mode 0600 and opens it for binary writing, in one step: not valid when
  // anything is at that name already, a symbolic link included.
  virtual std::unique_ptr<file> create_private_wb(const path& p) = 0;
  // Opens the regular file `p` for binary reading without following a symbolic link in any
  // component after `root` (the root itself may be reached through links; an empty root is the
  // file system's root, or the working folder for a relative `p`). Not valid when `p` does not
  // lie below `root`, names "." or "..", passes a link, or is not a regular file.
  virtual std::unique_ptr<file> open_rb_below(const path& root, const path& p) = 0;

  // Upper-case hex digests of the file's bytes; "" when it cannot be opened or read.
  virtual std::string get_md5(const path& p) = 0;
  virtual std::string get_sha512(const path& p) = 0;
  virtual std::string get_sha256(const path& p) = 0;

  // Listings report regular files and folders only, never following symbolic links, in the
  // order the system yields them. The callback forms return false when the folder cannot be
  // opened; a callback's exception passes to the caller.
  virtual bool ls(const path& folder, const ls_callback& callback) = 0;
  virtual std::vector<std::pair<path, bool>> ls(const path& folder) = 0;
  // Every folder below, at every depth, each before its contents.
  virtual bool ls_dirs(const path& folder, const path_callback& callback) = 0;
  virtual std::vector<path> ls_dirs(const path& folder) = 0;
  // Every regular file below, at every depth.
  virtual bool ls_files(const path& folder, const path_callback& callback) = 0;
  // Stops at once (returning true) once `cancel` is set.
  virtual bool ls_files(const path& folder, std::atomic<bool>& cancel,
                        const path_callback& callback) = 0;
  virtual std::vector<path> ls_files(const path& folder) = 0;

  // Removes a file or an empty folder.
  virtual bool rm(const path& p) = 0;
  // 0 when the folder itself was removed at the end; it stays when it holds anything that
  // is neither a file nor a folder.
  virtual int rm_r(const path& folder) = 0;
  // Copies the whole content; true on success.
  virtual bool cp(const path& source, const path& destination) = 0;
  // Total size of the regular files below, at every depth.
  virtual uint64_t get_dir_size(const path& folder) = 0;
  // Adds to the counters; the caller zeroes them.
  virtual void get_dir_stats(const path& folder, uint64_t& bytes, uint64_t& folders,
                             uint64_t& files) = 0;
  // 0 on success, the system's result otherwise.
  virtual int symlink(const path& target, const path& link, const std::string& unused) = 0;
  // Makes `second` a hard link of `existing`.
  virtual void hardlink(const path& existing, const path& second) = 0;
  // Runs the command line through the shell and returns its status. Every value in it must
  // already be quoted as one literal word; prefer run() for anything built from outside text.
  virtual int execute(const std::string& command, const std::string& unused) = 0;
  // Runs argv[0] (searched in PATH) with the arguments, no shell involved, and waits for it:
  // the exit status, or -1 when it could not be started or did not exit normally.
  virtual int run(const std::vector<std::string>& argv) = 0;

  // Volumes: nothing on this platform.
  virtual unsigned int get_volumes() = 0;
  virtual std::wstring get_volume_name(const std::wstring& volume) = 0;
  virtual void get_volume_info(const std::wstring& volume, std::wstring& name,
                               unsigned long& serial) = 0;
  virtual unsigned long get_volume_serial(const std::wstring& volume) = 0;
};

}  // namespace qor

#endif  // QOR_FS_H_
