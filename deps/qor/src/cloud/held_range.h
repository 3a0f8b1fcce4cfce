#ifndef QOR_CLOUD_HELD_RANGE_H_
#define QOR_CLOUD_HELD_RANGE_H_

#include <cstdint>
#include <string>

namespace qor {

// The range "a-b/total" of a 201 upload reply; `ok` is false when a number does not parse.
struct held_range {
  bool ok = false;
  uint64_t first = 0;
  uint64_t next = 0;  // b + 1
};

held_range parse_held_range(const std::string& body);

}  // namespace qor

#endif  // QOR_CLOUD_HELD_RANGE_H_
