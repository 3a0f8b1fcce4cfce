#ifndef QOR_CLOUD_TRANSFER_PROGRESS_H_
#define QOR_CLOUD_TRANSFER_PROGRESS_H_

#include <cstdint>
#include <utility>

#include "rx/subject.h"

namespace qor {

// (bytes done, total) of the running transfer, published on the transfer's own thread.
using transfer_progress = rx::subjects::subject<std::pair<int64_t, int64_t>>;

}  // namespace qor

#endif  // QOR_CLOUD_TRANSFER_PROGRESS_H_
