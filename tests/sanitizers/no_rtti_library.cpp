// Built without RTTI, as WebKit is: its shared pointers' control blocks have vtables without
// type information.
#include "sanitizers/no_rtti_library.h"

#include <memory>

namespace {

struct Held {
  virtual ~Held() = default;
  int value = 1;
};

}  // namespace

extern "C" int no_rtti_library_drop_watched_pointer() {
  auto held = std::make_shared<Held>();
  // A live weak reference sends the release through the out-of-line
  // _Sp_counted_base::_M_release_last_use_cold, which the test program provides.
  std::weak_ptr<Held> watcher = held;
  held.reset();
  return watcher.expired() ? 1 : 0;
}
