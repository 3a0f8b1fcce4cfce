#ifndef QOR_CLOUD_C_LOG_ACTIONS_H_
#define QOR_CLOUD_C_LOG_ACTIONS_H_

#include <cstdint>

namespace qor {

// The action of a server change-log entry. Other values carry no meaning for the client.
enum c_LogActions : int32_t {
  // The item was copied; the destination is where the copy went.
  log_copy = 2,
  // A file was added or updated; only a new listing brings it in.
  log_new_file = 3,
  // The item holds one or more ","-separated cloud paths that were removed.
  log_remove = 4,
  // The item was moved; the destination is where it went.
  log_move = 5,
};

}  // namespace qor

#endif  // QOR_CLOUD_C_LOG_ACTIONS_H_
