/*
 * Works on local files through POSIX calls, iostreams and OpenSSL digests. Folder operations share
 * walk(), which reads one folder and classifies its entries; list_dirs() and list_files() recurse
 * through it, and the size totals and recursive removal build on such listings. Opening below a
 * root goes from descriptor to descriptor instead, so that no link is followed after the root.
 * Opened files come back as file_impl objects, which hold no stream when the open failed.
 */
#include "fs_impl.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "file_impl.h"
#include "platform/unique_fd.h"
#include "string_utils.h"

// Handed to posix_spawnp in run(), so that the child inherits this process's environment.
extern char** environ;

namespace qor {

namespace {

struct dir_closer {
  void operator()(DIR* d) const { ::closedir(d); }
};
using dir_handle = std::unique_ptr<DIR, dir_closer>;

// Uses stat, not lstat, so a symbolic link reports its target and a dangling one counts as a
// failure.
bool stat_of(const path& p, struct stat& st) { return ::stat(p.c_str(), &st) == 0; }

path child_of(const path& folder, const char* name) {
  const std::string& text = folder.str();
  if (!text.empty() && text.back() == '/') return path(text + name);
  return path(text + '/' + name);
}

bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Calls `handle(child, kind)` for every file and folder entry of `folder`; `stop()` is asked
// after each entry is read. False when the folder cannot be opened.
template <typename Handle, typename Stop>
bool walk(const path& folder, Handle&& handle, Stop&& stop) {
  // Closed by its deleter even when `handle` throws. A handler that recurses keeps this stream
  // open meanwhile, which costs one descriptor per level of depth.
  dir_handle dir(::opendir(folder.c_str()));
  if (!dir) return false;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (stop()) break;
    if (is_dot_or_dot_dot(entry->d_name)) continue;
    const path child = child_of(folder, entry->d_name);
    const fs_impl::entry_kind kind = fs_impl::classify(entry->d_type, child);
    if (kind != fs_impl::entry_kind::other) handle(child, kind);
  }
  // An early stop also ends here: true says that the folder was opened, not that all of it was
  // visited.
  return true;
}

const auto never = [] { return false; };

bool list_dirs(const path& folder, const fs::path_callback& callback) {
  return walk(
      folder,
      [&](const path& child, fs_impl::entry_kind kind) {
        if (kind != fs_impl::entry_kind::folder) return;
        callback(child);
        // The nested result is dropped, so a subfolder that cannot be opened is passed over and
        // only the top folder decides what the caller gets.
        list_dirs(child, callback);
      },
      never);
}

bool list_files(const path& folder, const std::atomic<bool>* cancel,
                const fs::path_callback& callback) {
  return walk(
      folder,
      [&](const path& child, fs_impl::entry_kind kind) {
        if (kind == fs_impl::entry_kind::folder) {
          list_files(child, cancel, callback);
        } else {
          callback(child);
        }
      },
      [cancel] { return cancel != nullptr && cancel->load(); });
}

// Reads the whole file through `buffer` into the digest; "" when it cannot be opened or a
// read fails part way (the digest of a prefix must never pass for the file's).
std::string digest_of(const path& p, const EVP_MD* md, unsigned char* buffer, size_t size) {
  file_impl f(p, "rb");
  if (!f.is_valid()) return "";
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return "";
  size_t n;
  // With an item size of 1, `n` is a byte count, so the short last block is hashed at its true
  // length.
  while ((n = f.fread(buffer, 1, size)) > 0) {
    if (EVP_DigestUpdate(ctx.get(), buffer, n) != 1) return "";
  }
  // fread returns 0 at end of file and on error alike; only the stream's error flag tells them
  // apart.
  if (std::ferror(static_cast<FILE*>(f.get_handle()))) return "";
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int out_size = 0;
  if (EVP_DigestFinal_ex(ctx.get(), out, &out_size) != 1) return "";
  return to_hex_str(out, out_size);
}

// The components of `p` after `root`, or nothing when `p` does not lie below it or names "."
// or "..", which could lead back out.
std::optional<std::vector<std::string>> components_below(const std::string& root,
                                                         const std::string& p) {
  std::string rest;
  if (root.empty()) {
    rest = p;
  } else {
    // The closing slash makes the match end at a component: root "/a" accepts "/a/b//c.txt",
    // giving "b" and "c.txt", but rejects "/ab/c.txt".
    const std::string prefix = root.back() == '/' ? root : root + '/';
    if (p.size() <= prefix.size() || p.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    rest = p.substr(prefix.size());
  }
  std::vector<std::string> names;
  for (const std::string& name : explode_str(rest, '/')) {
    if (name.empty()) continue;
    if (name == "." || name == "..") return std::nullopt;
    names.push_back(name);
  }
  // The root itself, or a path of slashes alone, names nothing to open. Callers rely on at least
  // one name, since the last one is taken with back().
  if (names.empty()) return std::nullopt;
  return names;
}

// A descriptor of `p` opened component by component from `root`, never through a link.
unique_fd open_below(const std::string& root, const std::string& p) {
  const std::optional<std::vector<std::string>> names = components_below(root, p);
  if (!names) return unique_fd();
  unique_fd folder;
  if (!root.empty()) {
    folder.reset(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  } else if (!p.empty() && p.front() == '/') {
    folder.reset(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  } else {
    folder.reset(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  if (!folder.valid()) return unique_fd();
  // Opens the folders and leaves the last name for the file: for "b", "c", "f" it runs for "b" and
  // "c". Each step starts at the descriptor just opened, so renaming a folder already passed
  // cannot redirect the rest.
  for (size_t i = 0; i + 1 < names->size(); ++i) {
    unique_fd next(::openat(folder.get(), (*names)[i].c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) return unique_fd();
    folder = std::move(next);
  }
  // Non-blocking, so that a FIFO put in the file's place cannot hold the open.
  unique_fd file(::openat(folder.get(), names->back().c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st;
  // The check is made on the open descriptor, so it concerns the very file that will be read,
  // whatever happens to the name.
  if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return unique_fd();
  // The flag was needed for the open alone; it is cleared so that the caller gets an ordinary
  // blocking descriptor.
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return unique_fd();
  return file;
}

}  // namespace

// The type from readdir saves a status call per entry. Symbolic links fall under `other`, and the
// fallback uses lstat to keep that rule, so walks cannot loop through a link.
fs_impl::entry_kind fs_impl::classify(unsigned char d_type, const path& child) {
  switch (d_type) {
    case DT_DIR:
      return entry_kind::folder;
    case DT_REG:
      return entry_kind::file;
    case DT_UNKNOWN: {
      // Some file systems report no type; without this they would list as empty.
      struct stat st;
      if (::lstat(child.c_str(), &st) != 0) return entry_kind::other;
      if (S_ISDIR(st.st_mode)) return entry_kind::folder;
      if (S_ISREG(st.st_mode)) return entry_kind::file;
      return entry_kind::other;
    }
    default:
      return entry_kind::other;
  }
}

uint64_t fs_impl::get_file_size(const path& p) {
  struct stat st;
  // An empty file gives 0 as well; get_file_info() tells it from a failure.
  return stat_of(p, st) ? static_cast<uint64_t>(st.st_size) : 0;
}

uint64_t fs_impl::get_last_modified(const path& p) {
  struct stat st;
  return stat_of(p, st) ? static_cast<uint64_t>(st.st_mtime) : 0;
}

bool fs_impl::get_file_info(const path& p, uint64_t& size, uint64_t& modified) {
  struct stat st;
  if (!stat_of(p, st)) return false;
  size = static_cast<uint64_t>(st.st_size);
  modified = static_cast<uint64_t>(st.st_mtime);
  return true;
}

bool fs_impl::exists(const path& p) {
  struct stat st;
  return stat_of(p, st);
}

bool fs_impl::file_exists(const path& p) {
  struct stat st;
  return stat_of(p, st) && S_ISREG(st.st_mode);
}

bool fs_impl::dir_exists(const path& p) {
  struct stat st;
  return stat_of(p, st) && S_ISDIR(st.st_mode);
}

void fs_impl::mkpath(const path& p) {
  const std::string& text = p.str();
  // Starts from "/" or from nothing, so "/a/b" makes "/a" then "/a/b", while "a/b" makes "a" then
  // "a/b" and stays relative.
  std::string prefix = (!text.empty() && text[0] == '/') ? "/" : "";
  for (const std::string& name : explode_str(text, '/')) {
    if (name.empty()) continue;
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    prefix += name;
    // The result of mkdir is not reported; a caller that depends on the folder asks dir_exists()
    // afterwards.
    if (!dir_exists(prefix)) ::mkdir(prefix.c_str(), 0775);
  }
}

// The mode bits are 2 for "w", 1 for "r", 6 (2 and 4) for "wb" and 5 (1 and 4) for "rb".
std::unique_ptr<file> fs_impl::open_w(const path& p) { return std::make_unique<file_impl>(p, 2); }
std::unique_ptr<file> fs_impl::open_r(const path& p) { return std::make_unique<file_impl>(p, 1); }
std::unique_ptr<file> fs_impl::open_wb(const path& p) { return std::make_unique<file_impl>(p, 6); }
std::unique_ptr<file> fs_impl::open_rb(const path& p) { return std::make_unique<file_impl>(p, 5); }

std::unique_ptr<file> fs_impl::create_private_wb(const path& p) {
  // Written through the handle that made it: opening the name again with "wb" would truncate,
  // and ext4 then flushes the whole file when it is closed.
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  FILE* stream = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  // A failed fdopen leaves the descriptor open, and no stream exists that would close it later.
  if (fd >= 0 && stream == nullptr) ::close(fd);
  return std::make_unique<file_impl>(stream);
}

std::unique_ptr<file> fs_impl::open_rb_below(const path& root, const path& p) {
  unique_fd fd = open_below(root.str(), p.str());
  if (!fd.valid()) return std::make_unique<file_impl>(nullptr);
  FILE* stream = ::fdopen(fd.get(), "rb");
  if (stream == nullptr) return std::make_unique<file_impl>(nullptr);
  // The stream owns the descriptor from here on, and fclose will close it. Giving it up before
  // fdopen succeeded would leak it on failure.
  fd.release();
  return std::make_unique<file_impl>(stream);
}

std::string fs_impl::get_md5(const path& p) {
  constexpr size_t kBlock = 1048576;
  // A block of 1 MiB is kept off the stack. Its size affects only the number of reads, not the
  // digest.
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kBlock]);
  return digest_of(p, EVP_md5(), buffer.get(), kBlock);
}

std::string fs_impl::get_sha512(const path& p) {
  unsigned char buffer[1024];
  return digest_of(p, EVP_sha512(), buffer, sizeof(buffer));
}

std::string fs_impl::get_sha256(const path& p) {
  unsigned char buffer[1024];
  return digest_of(p, EVP_sha256(), buffer, sizeof(buffer));
}

bool fs_impl::ls(const path& folder, const ls_callback& callback) {
  return walk(
      folder,
      [&](const path& child, entry_kind kind) { callback(child, kind == entry_kind::folder); },
      never);
}

// A folder that cannot be opened gives an empty list, as an empty one does; the callback form
// tells them apart.
std::vector<std::pair<path, bool>> fs_impl::ls(const path& folder) {
  std::vector<std::pair<path, bool>> out;
  ls(folder, [&](const path& child, bool is_dir) { out.emplace_back(child, is_dir); });
  return out;
}

bool fs_impl::ls_dirs(const path& folder, const path_callback& callback) {
  return list_dirs(folder, callback);
}

std::vector<path> fs_impl::ls_dirs(const path& folder) {
  std::vector<path> out;
  ls_dirs(folder, [&](const path& child) { out.push_back(child); });
  return out;
}

bool fs_impl::ls_files(const path& folder, const path_callback& callback) {
  return list_files(folder, nullptr, callback);
}

bool fs_impl::ls_files(const path& folder, std::atomic<bool>& cancel,
                       const path_callback& callback) {
  return list_files(folder, &cancel, callback);
}

std::vector<path> fs_impl::ls_files(const path& folder) {
  std::vector<path> out;
  ls_files(folder, [&](const path& child) { out.push_back(child); });
  return out;
}

bool fs_impl::rm(const path& p) { return std::remove(p.c_str()) == 0; }

int fs_impl::rm_r(const path& folder) {
  // Never empty a folder through a link to it.
  struct stat st;
  // On a link rmdir fails, so the caller gets a nonzero result and both the link and its target
  // stay.
  if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return ::rmdir(folder.c_str());
  // Listed first, removed after: removing while the folder is read is unspecified.
  for (const auto& [child, is_dir] : ls(folder)) {
    if (is_dir) {
      rm_r(child);
    } else {
      rm(child);
    }
  }
  // Failures on children are not passed up directly: whatever could not be removed keeps the
  // folder non-empty, and this call then fails.
  return ::rmdir(folder.c_str());
}

bool fs_impl::cp(const path& source, const path& destination) {
  // Device and inode together identify a file, so the same file reached through a hard or symbolic
  // link is recognised too. A missing destination skips the test.
  struct stat src_st, dst_st;
  // Opening the destination truncates it: copying a file onto itself would empty it.
  if (stat_of(source, src_st) && stat_of(destination, dst_st) && src_st.st_dev == dst_st.st_dev &&
      src_st.st_ino == dst_st.st_ino) {
    return false;
  }
  // The source is opened first, so an unreadable one leaves the destination untouched.
  std::ifstream in(source.str(), std::ios::binary);
  if (!in) return false;
  std::ofstream out(destination.str(), std::ios::binary | std::ios::trunc);
  if (!out) return false;
  std::vector<char> buffer(1048576);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually comes up short and sets the fail state, yet its bytes still have to be
    // written. A file of 2500000 bytes arrives as 1048576, 1048576 and 402848.
    const std::streamsize n = in.gcount();
    if (n > 0 && !out.write(buffer.data(), n)) return false;
  }
  if (in.bad() || !in.eof()) return false;
  // Closing flushes what is still buffered, so a write error may show only now and the state is
  // tested afterwards.
  out.close();
  return !out.fail();
}

uint64_t fs_impl::get_dir_size(const path& folder) {
  uint64_t total = 0;
  ls_files(folder, [&](const path& child) { total += get_file_size(child); });
  return total;
}

void fs_impl::get_dir_stats(const path& folder, uint64_t& bytes, uint64_t& folders,
                            uint64_t& files) {
  // The folder itself is not counted: one holding "y" of 5 bytes and "a/x" of 10 adds 15 bytes, 1
  // folder and 2 files.
  ls(folder, [&](const path& child, bool is_dir) {
    if (is_dir) {
      ++folders;
      get_dir_stats(child, bytes, folders, files);
    } else {
      ++files;
      bytes += get_file_size(child);
    }
  });
}

int fs_impl::symlink(const path& target, const path& link, const std::string& /*unused*/) {
  // The target is stored as text and need not exist; a relative one is resolved from the link's
  // own folder.
  return ::symlink(target.c_str(), link.c_str());
}

void fs_impl::hardlink(const path& existing, const path& second) {
  (void)::link(existing.c_str(), second.c_str());
}

int fs_impl::execute(const std::string& command, const std::string& /*unused*/) {
  // This is the raw wait status, not the exit code that run() extracts: on Linux, a command
  // exiting with 3 yields 768.
  return std::system(command.c_str());
}

int fs_impl::run(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers refer to the caller's strings, hence the loop by reference; a copy would leave
  // them dangling.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  // A signal can interrupt the wait; giving up then would leave the child unreaped and its status
  // lost.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

unsigned int fs_impl::get_volumes() { return 0; }

std::wstring fs_impl::get_volume_name(const std::wstring& /*volume*/) { return std::wstring(); }

// Neither output is written, so both keep the caller's values.
void fs_impl::get_volume_info(const std::wstring& /*volume*/, std::wstring& /*name*/,
                              unsigned long& /*serial*/) {}

unsigned long fs_impl::get_volume_serial(const std::wstring& /*volume*/) { return 0; }

}  // namespace qor
