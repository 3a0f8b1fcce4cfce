#ifndef QOR_FILE_IMPL_H_
#define QOR_FILE_IMPL_H_

#include <cstdio>

#include "file.h"

namespace qor {

// qor::file over a stdio stream. Construction never throws: an unopenable file leaves the
// object not valid.
class file_impl : public file {
 public:
  file_impl(const path& p, int mode);
  file_impl(const path& p, const char* mode);
  // Takes over a stream opened elsewhere; null leaves the object not valid.
  explicit file_impl(FILE* adopted);
  ~file_impl() override;
  file_impl(const file_impl&) = delete;
  file_impl& operator=(const file_impl&) = delete;

  // The stdio mode for integer mode bits: 1|4 "rb", 1 "r", 4 "wb", anything else "w".
  static const char* stdio_mode(int mode);

  size_t fwrite(const void* data, size_t size, size_t count) override;
  bool fwrite(const bytes& data) override;
  size_t fread(void* data, size_t size, size_t count) override;
  bool fread(bytes& data) override;
  int fputs(const char* text) override;
  char* fgets(char* buffer, int size) override;
  int feof() override;
  int64_t ftell() override;
  int fseek(uint64_t offset, int whence) override;
  void* get_handle() override { return fh_; }
  bool is_valid() const override { return fh_ != nullptr; }
  bool get_stamp(file_stamp& stamp) override;
  bool open(const path& p, int mode) override;
  bool open(const path& p, const char* mode) override;
  int close() override;

 private:
  FILE* fh_ = nullptr;
};

}  // namespace qor

#endif  // QOR_FILE_IMPL_H_
