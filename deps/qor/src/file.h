#ifndef QOR_FILE_H_
#define QOR_FILE_H_

#include <cstddef>
#include <cstdint>

#include "bytes.h"
#include "file_stamp.h"
#include "path.h"

namespace qor {

// An open file with stdio-like operations. Everything but open, is_valid, close and get_handle
// requires is_valid() to be true.
class file {
 public:
  virtual size_t fwrite(const void* data, size_t size, size_t count) = 0;
  // Writes data.size() bytes from data.get(); true when all were written.
  virtual bool fwrite(const bytes& data) = 0;
  virtual size_t fread(void* data, size_t size, size_t count) = 0;
  // Fills data.size() bytes; true only when the buffer was filled completely.
  virtual bool fread(bytes& data) = 0;
  virtual int fputs(const char* text) = 0;
  // The buffer, or null at end of file or on error.
  virtual char* fgets(char* buffer, int size) = 0;
  virtual int feof() = 0;
  virtual int64_t ftell() = 0;
  // 0 on success. The offset is unsigned: negative relative seeks cannot be expressed.
  virtual int fseek(uint64_t offset, int whence) = 0;
  // The underlying FILE*, for libraries that need a stdio stream.
  virtual void* get_handle() = 0;
  virtual bool is_valid() const = 0;
  // The open file's status (fstat): false when it cannot be read.
  virtual bool get_stamp(file_stamp& stamp) = 0;
  // Closes any open file first. Mode bits: 1 read, 2 write, 4 binary.
  virtual bool open(const path& p, int mode) = 0;
  virtual bool open(const path& p, const char* mode) = 0;
  // 0 when nothing was open, else the stdio result.
  virtual int close() = 0;
  virtual ~file() = default;
};

}  // namespace qor

#endif  // QOR_FILE_H_
