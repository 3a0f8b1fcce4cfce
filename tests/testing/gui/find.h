#ifndef TESTING_GUI_FIND_H_
#define TESTING_GUI_FIND_H_

#include <wx/window.h>

#include <functional>
#include <vector>

namespace testing_support {

// The descendants of `root` of type T (depth first, in child order) that `match` accepts.
template <typename T>
std::vector<T*> find_children(
    wxWindow& root, const std::function<bool(T&)>& match = [](T&) { return true; }) {
  std::vector<T*> found;
  for (wxWindow* child : root.GetChildren()) {
    if (auto* typed = dynamic_cast<T*>(child); typed != nullptr && match(*typed))
      found.push_back(typed);
    for (T* below : find_children<T>(*child, match)) found.push_back(below);
  }
  return found;
}

// The first such descendant, or null.
template <typename T>
T* find_child(
    wxWindow& root, const std::function<bool(T&)>& match = [](T&) { return true; }) {
  const std::vector<T*> found = find_children<T>(root, match);
  return found.empty() ? nullptr : found.front();
}

}  // namespace testing_support

#endif  // TESTING_GUI_FIND_H_
