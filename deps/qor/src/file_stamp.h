#ifndef QOR_FILE_STAMP_H_
#define QOR_FILE_STAMP_H_

#include <cstdint>

namespace qor {

// What an open file's status says about its content: any write changes the size, the
// modification time or the change time.
struct file_stamp {
  uint64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  bool regular = false;

  bool same_content_as(const file_stamp& other) const {
    return size == other.size && modified_ns == other.modified_ns &&
           changed_ns == other.changed_ns && regular == other.regular;
  }
};

}  // namespace qor

#endif  // QOR_FILE_STAMP_H_
