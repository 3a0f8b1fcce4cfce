#ifndef QOR_CLOUD_SESSION_STATE_H_
#define QOR_CLOUD_SESSION_STATE_H_

namespace qor {

// What the session manager publishes on its state stream.
enum class session_state {
  logged_in = 0,
  logged_out = 1,
  // A request found the service unreachable, or a relogin failed on a transport error.
  connection_lost = 2,
  // A request that had lost the connection got through again.
  connection_restored = 3,
  // A relogin after an expired session succeeded.
  session_refreshed = 4,
};

}  // namespace qor

#endif  // QOR_CLOUD_SESSION_STATE_H_
