/*
 * Declares the concrete class behind the fs interface, covering queries, opening, hashing,
 * listing, changing and running. Opened files come back as owned objects, so the caller ends their
 * life by dropping the pointer. Listings share one rule, classify, for telling files from folders,
 * and no call leaves anything in the object for a later one.
 */
#ifndef QOR_FS_IMPL_H_
#define QOR_FS_IMPL_H_

#include "fs.h"

namespace qor {

// qor::fs over POSIX and the C library. Stateless: any thread, also concurrently.
class fs_impl : public fs {
 public:
  // Anything that is neither a regular file nor a folder, such as a socket or a device, has only
  // "other" to fall into. Code that descends into "folder" entries alone therefore never follows a
  // link, and cannot loop through one that points at a parent.
  enum class entry_kind { other, file, folder };
  // How a listing classifies a directory entry: by its reported type, falling back to lstat
  // of the child when the file system reports none. Symbolic links are "other".
  static entry_kind classify(unsigned char d_type, const path& child);

  uint64_t get_file_size(const path& p) override;
  uint64_t get_last_modified(const path& p) override;
  // Hands back both values through the references and success through the result, which the two
  // single getters have no separate channel for.
  bool get_file_info(const path& p, uint64_t& size, uint64_t& modified) override;
  bool exists(const path& p) override;
  bool file_exists(const path& p) override;
  bool dir_exists(const path& p) override;
  void mkpath(const path& p) override;

  std::unique_ptr<file> open_w(const path& p) override;
  std::unique_ptr<file> open_r(const path& p) override;
  std::unique_ptr<file> open_wb(const path& p) override;
  std::unique_ptr<file> open_rb(const path& p) override;
  std::unique_ptr<file> create_private_wb(const path& p) override;
  std::unique_ptr<file> open_rb_below(const path& root, const path& p) override;

  std::string get_md5(const path& p) override;
  std::string get_sha512(const path& p) override;
  std::string get_sha256(const path& p) override;

  // The callback forms report a result apart from the entries; the vector forms return the entries
  // alone.
  bool ls(const path& folder, const ls_callback& callback) override;
  std::vector<std::pair<path, bool>> ls(const path& folder) override;
  bool ls_dirs(const path& folder, const path_callback& callback) override;
  std::vector<path> ls_dirs(const path& folder) override;
  bool ls_files(const path& folder, const path_callback& callback) override;
  // The flag is atomic and taken by reference so that another thread can set it during the
  // listing; it must outlive the call.
  bool ls_files(const path& folder, std::atomic<bool>& cancel,
                const path_callback& callback) override;
  std::vector<path> ls_files(const path& folder) override;

  bool rm(const path& p) override;
  int rm_r(const path& folder) override;
  bool cp(const path& source, const path& destination) override;
  uint64_t get_dir_size(const path& folder) override;
  void get_dir_stats(const path& folder, uint64_t& bytes, uint64_t& folders,
                     uint64_t& files) override;
  int symlink(const path& target, const path& link, const std::string& unused) override;
  void hardlink(const path& existing, const path& second) override;
  int execute(const std::string& command, const std::string& unused) override;
  // Takes the arguments already split, unlike execute, which receives one command string.
  int run(const std::vector<std::string>& argv) override;

  unsigned int get_volumes() override;
  std::wstring get_volume_name(const std::wstring& volume) override;
  void get_volume_info(const std::wstring& volume, std::wstring& name,
                       unsigned long& serial) override;
  unsigned long get_volume_serial(const std::wstring& volume) override;
};

}  // namespace qor

#endif  // QOR_FS_IMPL_H_
