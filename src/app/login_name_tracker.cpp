/*
 * Notes the name a login starts with, then passes the call on after releasing the lock, so that a
 * callback may ask for the name without deadlock.
 */
#include "app/login_name_tracker.h"

void LoginNameTracker::login(const std::string& user, const std::string& password,
                             const std::function<void(std::exception_ptr)>& on_error,
                             const std::function<void()>& on_done) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    last_login_name_ = user;
  }
  inner_.login(user, password, on_error, on_done);
}

std::string LoginNameTracker::last_login_name() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_login_name_;
}
