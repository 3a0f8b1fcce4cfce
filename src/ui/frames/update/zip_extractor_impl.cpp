/*
 * Unpacks a zip package in two passes over the same file. The first reads the central directory by
 * hand into a list of entries and refuses the whole package on a bad name, a symbolic link or too
 * large a total, before anything is written. The second lets the toolkit's zip stream inflate the
 * entries and compares each with the list by position and name, so that what was checked is what
 * gets written. The list ties the passes together and also supplies the size limit for each file.
 */
#include "ui/frames/update/zip_extractor_impl.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <wx/file.h>
#include <wx/log.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "file.h"
#include "fs.h"
#include "log.h"

namespace {

// Compared with values read in little-endian order: 0x06054b50 stands in the file as the bytes 50
// 4b 05 06.
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr size_t kEndSize = 22;
constexpr size_t kCentralSize = 46;
// The comment length is a 16-bit field, so the end record starts at most 22 + 65535 = 65557 bytes
// before the end of the file.
constexpr uint64_t kMaxComment = 0xffff;
// For entries made on a Unix host the upper half of the external attributes holds the file mode; a
// link with mode 0120777 masked with 0170000 gives 0120000.
constexpr uint32_t kUnixHost = 3;
constexpr uint32_t kTypeMask = 0170000;
constexpr uint32_t kSymlinkType = 0120000;

uint32_t le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
uint32_t le32(const unsigned char* p) {
  // The cast keeps a top byte of 0x80 or more from being shifted into the sign bit of an int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A short read counts as a failure, so on true `out` holds exactly `size` bytes from the file.
bool read_at(qor::file& f, uint64_t offset, std::vector<unsigned char>& out, size_t size) {
  out.resize(size);
  if (f.fseek(offset, SEEK_SET) != 0) return false;
  return size == 0 || f.fread(out.data(), 1, size) == size;
}

// The name the zip stream gives an entry of the directory: without a directory's trailing '/'.
std::string stream_name(std::string name) {
  if (!name.empty() && name.back() == '/') name.pop_back();
  return name;
}

// Copies the open entry into a new file at `target`, never writing through a symbolic link and
// never past the size the archive's directory declares for it (a small package may inflate to
// far more). What was written of a refused entry is removed.
bool write_entry(wxZipInputStream& zip, const std::string& target, uint64_t declared) {
  // O_NOFOLLOW makes the open fail when the last component of the path is a symbolic link; an
  // existing regular file is emptied and reused.
  const int fd =
      ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    QOR_LOG_ERROR("Can not create file ");
    return false;
  }
  // The wxFile owns the descriptor from here on and closes it on every way out.
  wxFile file(fd);
  std::vector<char> buffer(64 * 1024);
  uint64_t copied = 0;
  bool written = true;
  bool bounded = true;
  do {
    zip.Read(buffer.data(), buffer.size());
    const size_t got = zip.LastRead();
    // Tested before the write, so the file never grows past the limit: with 100000 declared, a
    // first read of 65536 passes and a second full one would make 131072, which ends the loop.
    if (copied + got > declared) {
      bounded = false;
      break;
    }
    written = written && (got == 0 || file.Write(buffer.data(), got) == got);
    copied += got;
  } while (zip.IsOk() && written);
  // A stream that ends early is refused too: the last read must have met the end of the entry, not
  // an error, and the count must match exactly.
  const bool whole = bounded && zip.GetLastError() == wxSTREAM_EOF && copied == declared;
  // Close comes first in the condition so that it runs even after a failed write; an error it
  // reports also counts as a failed write.
  written = file.Close() && written;
  if (!bounded) {
    QOR_LOG_ERROR("The archive entry {} inflates past the {} bytes it declares", target, declared);
    ::unlink(target.c_str());
  } else if (!whole) {
    QOR_LOG_ERROR("The archive entry {} is damaged or cut short", target);
  }
  if (!written) QOR_LOG_ERROR("Could not write {}", target);
  return whole && written;
}

// The bytes free for this user on the file system that holds `folder` or, while it does not
// exist yet, its nearest existing parent.
std::optional<uint64_t> free_space(std::string folder) {
  // Cuts one component per round: for "/opt/a/b" with only "/opt" present, the third call
  // succeeds. An error other than a missing folder, or a relative name with no '/' left, gives no
  // value.
  for (;;) {
    struct statvfs stats {};
    if (::statvfs(folder.c_str(), &stats) == 0) {
      // f_bavail counts units of f_frsize bytes; widening it first keeps the product in 64 bits.
      return static_cast<uint64_t>(stats.f_bavail) * stats.f_frsize;
    }
    const size_t slash = folder.find_last_of('/');
    if (errno != ENOENT || slash == std::string::npos) return std::nullopt;
    folder = slash == 0 ? "/" : folder.substr(0, slash);
  }
}

}  // namespace

bool ZipExtractorImpl::IsSafeEntryName(const std::string& name) {
  if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    return false;
  }
  size_t start = 0;
  // The bound includes name.size() so that the empty part after a trailing '/' is visited: "a/b/"
  // passes because that part ends at the end of the name, while "a//b" fails at its empty middle
  // part.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    if (part == "..") return false;
    if (part.empty() && end != name.size()) return false;
    start = end + 1;
  }
  return true;
}

// Entries are appended as they are read, so after a false return the list may hold some of them
// and must not be used.
bool ZipExtractorImpl::ListEntries(qor::fs& fs, const qor::path& package,
                                   std::vector<Entry>& entries) {
  std::unique_ptr<qor::file> in = fs.open_rb(package);
  if (!in->is_valid()) return false;
  const uint64_t size = fs.get_file_size(package);
  // Also keeps the unsigned subtractions below from wrapping around.
  if (size < kEndSize) return false;

  // The end record sits in the last 22 bytes plus at most a 64 KiB comment.
  const uint64_t tail = std::min<uint64_t>(size, kEndSize + kMaxComment);
  std::vector<unsigned char> buffer;
  if (!read_at(*in, size - tail, buffer, tail)) return false;
  size_t end_at = std::string::npos;
  // Runs backwards from tail - 22 to 0, so a whole record always fits behind i and the signature
  // nearest the end of the file wins. Without a comment the first probe hits.
  for (size_t i = tail - kEndSize + 1; i-- > 0;) {
    if (le32(&buffer[i]) == kEndSignature) {
      end_at = i;
      break;
    }
  }
  if (end_at == std::string::npos) return false;
  const unsigned char* end = &buffer[end_at];
  const uint32_t count = le16(end + 10);
  const uint64_t directory_size = le32(end + 12);
  const uint64_t directory_offset = le32(end + 16);
  // The all-ones values mark ZIP64 archives, whose real numbers are stored elsewhere. The sum is
  // formed in 64 bits and cannot wrap, and its bound keeps the directory buffer no larger than the
  // file.
  if (count == 0xffff || directory_offset == 0xffffffff ||
      directory_offset + directory_size > size) {
    return false;
  }

  std::vector<unsigned char> directory;
  if (!read_at(*in, directory_offset, directory, directory_size)) return false;
  size_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // Checked before the fixed part of the header is read; the check further down covers the
    // variable part.
    if (at + kCentralSize > directory.size()) return false;
    const unsigned char* header = &directory[at];
    if (le32(header) != kCentralSignature) return false;
    const uint32_t host = le16(header + 4) >> 8;
    const size_t name_size = le16(header + 28);
    // Name, extra field and comment follow the fixed 46 bytes: with a 5-byte name and nothing
    // else, the next header is 51 bytes on.
    const size_t skip = name_size + le16(header + 30) + le16(header + 32);
    const uint32_t mode = le32(header + 38) >> 16;
    if (at + kCentralSize + skip > directory.size()) return false;
    // A link could lead later entries out of the destination although their names look harmless.
    if (host == kUnixHost && (mode & kTypeMask) == kSymlinkType) return false;
    // Built from the stored length, so a NUL inside the name survives for IsSafeEntryName to find.
    entries.push_back({std::string(reinterpret_cast<const char*>(header + kCentralSize), name_size),
                       le32(header + 24)});
    at += kCentralSize + skip;
  }
  return true;
}

bool ZipExtractorImpl::Extract(qor::fs& fs, const qor::path& package,
                               const qor::path& destination) {
  // The toolkit reports damaged archives through its log, which would open message boxes.
  wxLogNull quiet;
  std::vector<Entry> entries;
  if (!ListEntries(fs, package, entries)) {
    QOR_LOG_ERROR("Not a zip archive that can be unpacked safely: {}", package.str());
    return false;
  }
  // Cannot overflow: fewer than 65535 entries of less than 4 GiB each.
  uint64_t total = 0;
  for (const Entry& entry : entries) {
    if (!IsSafeEntryName(entry.name)) {
      QOR_LOG_ERROR("Refusing an archive entry outside the destination: {}", entry.name);
      return false;
    }
    total += entry.size;
  }
  // Asked before the folder is made, so a refusal leaves no empty folder behind. Unknown space is
  // refused as well and logged as 0 free.
  const std::optional<uint64_t> space = free_space(destination.str());
  if (!space || total > *space) {
    QOR_LOG_ERROR("The archive {} needs {} bytes, more than the {} free at {}", package.str(),
                  total, space.value_or(0), destination.str());
    return false;
  }
  if (!fs.dir_exists(destination)) fs.mkpath(destination);

  wxFileInputStream in(wxString::FromUTF8(package.str()));
  if (!in.IsOk()) return false;
  // Names not flagged as UTF-8 are read as UTF-8 too, whatever the locale.
  wxZipInputStream zip(in, wxConvUTF8);
  // Keeps step with `entries`; it advances in the loop header, so the `continue` for directories
  // counts too.
  size_t index = 0;
  for (std::unique_ptr<wxZipEntry> entry(zip.GetNextEntry()); entry;
       entry.reset(zip.GetNextEntry()), ++index) {
    const std::string name = entry->GetInternalName().utf8_string();
    if (index >= entries.size() || name != stream_name(entries[index].name)) {
      QOR_LOG_ERROR("The archive's entries do not match its directory at {}", name);
      return false;
    }
    const qor::path target(fmt::format("{}{}{}", destination.str(), '/', name));
    if (entry->IsDir()) {
      QOR_LOG_DEBUG("Create dir {}", target.str());
      fs.mkpath(target);
      continue;
    }
    QOR_LOG_DEBUG("Create parent dir {}", target.get_parent_dir_u8());
    // An archive may hold a file without an entry for its folder.
    fs.mkpath(qor::path(target.get_parent_dir_u8()));
    if (!write_entry(zip, target.str(), entries[index].size)) return false;
  }
  // A null entry means the end or an error, so both the stream's state and the count are checked:
  // a stream that stops after 2 of 3 entries is refused.
  if (zip.GetLastError() != wxSTREAM_EOF || index != entries.size()) {
    QOR_LOG_ERROR("The archive {} is damaged", package.str());
    return false;
  }
  return true;
}
