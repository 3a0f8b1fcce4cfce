#ifndef QOR_NOTIFICATION_CENTER_H_
#define QOR_NOTIFICATION_CENTER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qor {

// A registry of named notifications. Observers register a callback under a name with an owner
// token; `post` calls every callback of the name, in registration order, on the calling thread.
// Used from the GUI thread only, so it takes no lock.
//
// A callback may add or remove observers while a post runs: a removed entry that has not been
// called yet is skipped, and an entry added during the post is first called by the next post.
class notification_center {
 public:
  using callback = std::function<void(int)>;

  // The process-wide instance.
  static notification_center& def();

  notification_center() = default;
  notification_center(const notification_center&) = delete;
  notification_center& operator=(const notification_center&) = delete;

  // No check for duplicates: the same owner may hold several entries under one name.
  void add_observer(const std::string& name, void* owner, const callback& cb);
  // Removes every entry of `owner` under `name`.
  void remove_observer(const std::string& name, void* owner);
  // An unknown name does nothing and is not added.
  void post(const std::string& name, int value);

  // Whether the name was ever observed, and how many entries it holds now.
  bool contains(const std::string& name) const;
  size_t observer_count(const std::string& name) const;

 private:
  struct entry {
    void* owner;  // compared for identity only
    callback cb;
    bool removed = false;
  };
  // Shared so that a post in progress keeps the entries it is about to call alive.
  using entry_list = std::vector<std::shared_ptr<entry>>;

  std::unordered_map<std::string, entry_list> observers_;
};

}  // namespace qor

#endif  // QOR_NOTIFICATION_CENTER_H_
