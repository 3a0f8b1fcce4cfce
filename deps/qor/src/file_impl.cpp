/*
 * Puts file operations on one stdio stream that the object owns. Constructors and open() set the
 * stream, reads and writes go straight to it, and close() or the destructor ends it. The reads and
 * writes do not test for a null stream, so a caller checks is_valid() first.
 */
#include "file_impl.h"

#include <sys/stat.h>
#include <sys/types.h>

namespace qor {

file_impl::file_impl(const path& p, int mode) { open(p, mode); }

file_impl::file_impl(const path& p, const char* mode) { open(p, mode); }

file_impl::file_impl(FILE* adopted) : fh_(adopted) {}

// A failed flush goes unreported here; a writer that must know calls close() itself and checks for
// 0.
file_impl::~file_impl() { close(); }

const char* file_impl::stdio_mode(int mode) {
  if ((mode & 1) && (mode & 4)) return "rb";
  if (mode & 1) return "r";
  if (mode & 4) return "wb";
  return "w";
}

size_t file_impl::fwrite(const void* data, size_t size, size_t count) {
  return ::fwrite(data, size, count, fh_);
}

bool file_impl::fwrite(const bytes& data) {
  if (data.size() == 0) return true;
  return fwrite(data.get(), 1, data.size()) == data.size();
}

size_t file_impl::fread(void* data, size_t size, size_t count) {
  return ::fread(data, size, count, fh_);
}

bool file_impl::fread(bytes& data) {
  if (data.size() == 0) return true;
  return fread(data.get(), 1, data.size()) == data.size();
}

int file_impl::fputs(const char* text) { return ::fputs(text, fh_); }

char* file_impl::fgets(char* buffer, int size) { return ::fgets(buffer, size, fh_); }

int file_impl::feof() { return ::feof(fh_); }

int64_t file_impl::ftell() { return static_cast<int64_t>(::ftello(fh_)); }

int file_impl::fseek(uint64_t offset, int whence) {
  return ::fseeko(fh_, static_cast<off_t>(offset), whence);
}

bool file_impl::get_stamp(file_stamp& stamp) {
  if (fh_ == nullptr) return false;
  struct stat st;
  if (::fstat(::fileno(fh_), &st) != 0) return false;
  constexpr int64_t kNanosPerSecond = 1000000000;
  stamp.size = static_cast<uint64_t>(st.st_size);
  // Seconds and nanoseconds join into one 64-bit count: 5 s and 20 ns become 5000000020.
  stamp.modified_ns =
      static_cast<int64_t>(st.st_mtim.tv_sec) * kNanosPerSecond + st.st_mtim.tv_nsec;
  stamp.changed_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * kNanosPerSecond + st.st_ctim.tv_nsec;
  stamp.regular = S_ISREG(st.st_mode);
  return true;
}

bool file_impl::open(const path& p, int mode) { return open(p, stdio_mode(mode)); }

bool file_impl::open(const path& p, const char* mode) {
  close();
  fh_ = ::fopen(p.c_str(), mode);
  return fh_ != nullptr;
}

int file_impl::close() {
  if (fh_ == nullptr) return 0;
  const int result = ::fclose(fh_);
  // The stream is gone even when fclose fails, so the pointer is cleared either way and a second
  // close returns 0.
  fh_ = nullptr;
  return result;
}

}  // namespace qor
