/*
 * Maps each name to a list of shared entries that post walks through a snapshot. Removal both
 * marks an entry and drops it from the list, which is how it reaches a post already under way.
 */
#include "notification_center.h"

#include <algorithm>

namespace qor {

notification_center& notification_center::def() {
  static notification_center center;
  return center;
}

void notification_center::add_observer(const std::string& name, void* owner, const callback& cb) {
  observers_[name].push_back(std::make_shared<entry>(entry{owner, cb}));
}

void notification_center::remove_observer(const std::string& name, void* owner) {
  auto it = observers_.find(name);
  if (it == observers_.end()) return;
  entry_list& list = it->second;
  // Erasing alone would not stop a running post, whose snapshot still holds the entry; the mark
  // does. With A and B registered, A removing B leaves B uncalled.
  for (const auto& e : list) {
    if (e->owner == owner) e->removed = true;
  }
  list.erase(std::remove_if(list.begin(), list.end(), [](const auto& e) { return e->removed; }),
             list.end());
}

void notification_center::post(const std::string& name, int value) {
  auto it = observers_.find(name);
  if (it == observers_.end()) return;
  // A copy: callbacks may change the list, and the map, while we go through it.
  const entry_list snapshot = it->second;
  for (const auto& e : snapshot) {
    if (!e->removed) e->cb(value);
  }
}

bool notification_center::contains(const std::string& name) const {
  // Stays true after the last observer leaves, because removal empties the list but keeps the key.
  return observers_.count(name) != 0;
}

size_t notification_center::observer_count(const std::string& name) const {
  auto it = observers_.find(name);
  return it == observers_.end() ? 0 : it->second.size();
}

}  // namespace qor
