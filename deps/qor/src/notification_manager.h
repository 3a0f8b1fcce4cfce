#ifndef QOR_NOTIFICATION_MANAGER_H_
#define QOR_NOTIFICATION_MANAGER_H_

#include <string>
#include <vector>

#include "notification_center.h"

namespace qor {

// Held by a window: registers the window's callbacks with its own address as the owner token
// and removes them all when destroyed, so no callback of a destroyed window is ever called.
class notification_manager {
 public:
  notification_manager();
  ~notification_manager();
  // The address is the owner token, so the manager stays where it is.
  notification_manager(const notification_manager&) = delete;
  notification_manager& operator=(const notification_manager&) = delete;

  void add_observer(const std::string& name, const notification_center::callback& cb);

 private:
  std::vector<std::string> names_;  // one element per registration
  notification_center* center_;
};

}  // namespace qor

#endif  // QOR_NOTIFICATION_MANAGER_H_
