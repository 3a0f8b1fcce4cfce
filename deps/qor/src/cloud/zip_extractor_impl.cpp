/*
 * Unpacks a zip package in two stages: it reads the archive's central directory itself and checks
 * all entries, then hands the package to the `unzip` tool. extract() drives this, with
 * list_entries() gathering the names and refusing symbolic links, and is_safe_entry_name() judging
 * each name. The destination folder is made only after these checks have passed, so a refused
 * package leaves the disk as it was.
 */
#include "cloud/zip_extractor_impl.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "file.h"
#include "fs.h"
#include "log.h"

namespace qor {

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr size_t kEndSize = 22;
constexpr size_t kCentralSize = 46;
// The comment length is a 16-bit field, which limits how far from the end of the file the end
// record can start.
constexpr uint64_t kMaxComment = 0xffff;
constexpr uint32_t kUnixHost = 3;
constexpr uint32_t kTypeMask = 0170000;
constexpr uint32_t kSymlinkType = 0120000;

uint32_t le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
// The top byte is made unsigned before the shift; as a promoted int, a value of 0x80 or more would
// run into the sign bit.
uint32_t le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool read_at(file& f, uint64_t offset, std::vector<unsigned char>& out, size_t size) {
  out.resize(size);
  if (f.fseek(offset, SEEK_SET) != 0) return false;
  return size == 0 || f.fread(out.data(), 1, size) == size;
}

// Unzip reads the archive name as a pattern; a path with pattern characters could match
// another file.
bool has_pattern_chars(const std::string& p) { return p.find_first_of("*?[") != std::string::npos; }

// Unzip would take a leading '-' for an option, so "-a.zip" becomes "./-a.zip".
std::string as_operand(const std::string& p) { return !p.empty() && p[0] == '-' ? "./" + p : p; }

}  // namespace

bool zip_extractor_impl::is_safe_entry_name(const std::string& name) {
  if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    return false;
  }
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    if (part == "..") return false;
    // An empty part is allowed only at the very end: "a/b/" names a folder and passes, "a//b"
    // fails.
    if (part.empty() && end != name.size()) return false;
    start = end + 1;
  }
  return true;
}

// Names are appended as the headers are read, so after a false return `names` may hold part of the
// list.
bool zip_extractor_impl::list_entries(fs& fs, const path& package,
                                      std::vector<std::string>& names) {
  std::unique_ptr<file> in = fs.open_rb(package);
  if (!in->is_valid()) return false;
  const uint64_t size = fs.get_file_size(package);
  if (size < kEndSize) return false;

  // The end record sits in the last 22 bytes plus at most a 64 KiB comment.
  const uint64_t tail = std::min<uint64_t>(size, kEndSize + kMaxComment);
  std::vector<unsigned char> buffer;
  if (!read_at(*in, size - tail, buffer, tail)) return false;
  size_t end_at = std::string::npos;
  // Searches backwards, so the signature nearest the end of the file wins. The first index tried
  // is tail - 22, the last place where a whole record fits.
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
  // These all-ones values are the ZIP64 markers for figures kept elsewhere. The sum is made in 64
  // bits and cannot wrap.
  if (count == 0xffff || directory_offset == 0xffffffff ||
      directory_offset + directory_size > size) {
    return false;
  }

  std::vector<unsigned char> directory;
  if (!read_at(*in, directory_offset, directory, directory_size)) return false;
  size_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (at + kCentralSize > directory.size()) return false;
    const unsigned char* header = &directory[at];
    if (le32(header) != kCentralSignature) return false;
    const uint32_t host = le16(header + 4) >> 8;
    const size_t name_size = le16(header + 28);
    // The fixed 46 bytes are followed by the name, the extra field and the comment; all three must
    // be passed over to reach the next header.
    const size_t skip = name_size + le16(header + 30) + le16(header + 32);
    const uint32_t mode = le32(header + 38) >> 16;
    if (at + kCentralSize + skip > directory.size()) return false;
    if (host == kUnixHost && (mode & kTypeMask) == kSymlinkType) return false;
    names.emplace_back(reinterpret_cast<const char*>(header + kCentralSize), name_size);
    at += kCentralSize + skip;
  }
  return true;
}

bool zip_extractor_impl::extract(fs& fs, const path& package, const path& destination) {
  std::vector<std::string> names;
  if (!list_entries(fs, package, names)) {
    QOR_LOG_ERROR("Not a zip archive that can be unpacked safely: {}", package.str());
    return false;
  }
  for (const std::string& name : names) {
    if (!is_safe_entry_name(name)) {
      QOR_LOG_ERROR("Refusing an archive entry outside the destination: {}", name);
      return false;
    }
  }
  if (has_pattern_chars(package.str())) {
    QOR_LOG_ERROR("Refusing to unpack {}: its path holds pattern characters", package.str());
    return false;
  }
  if (!fs.dir_exists(destination)) fs.mkpath(destination);
  // An archive without entries needs no tool run; success then means that the folder is there.
  if (names.empty()) return fs.dir_exists(destination);
  // With -o unzip overwrites existing files without stopping to ask.
  const int status = fs.run(
      {"unzip", "-qq", "-o", as_operand(package.str()), "-d", as_operand(destination.str())});
  if (status != 0) {
    QOR_LOG_ERROR("Unpacking {} ended with status {}", package.str(), status);
    return false;
  }
  return true;
}

}  // namespace qor
