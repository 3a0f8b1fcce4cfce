#ifndef TESTING_FILLING_FILE_H_
#define TESTING_FILLING_FILE_H_

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "file_impl.h"
#include "path.h"

namespace testing_support {

// A file that takes its first `room` bytes and then fails every write with ENOSPC, as a disk
// that fills up during a transfer.
class filling_file : public qor::file_impl {
 public:
  filling_file(const qor::path& p, uint64_t room) : file_impl(p, "wb"), room_(room) {}
  using file_impl::fwrite;
  size_t fwrite(const void* data, size_t size, size_t count) override {
    const uint64_t want = uint64_t{size} * count;
    const uint64_t take = std::min(want, room_);
    room_ -= take;
    const size_t done = take > 0 ? file_impl::fwrite(data, 1, take) : 0;
    if (done < want) errno = ENOSPC;
    return size > 0 ? done / size : 0;
  }

 private:
  uint64_t room_;
};

}  // namespace testing_support

#endif  // TESTING_FILLING_FILE_H_
