#include "ui/web/title_filter.h"

#include <algorithm>

namespace ui::web {
namespace {

constexpr size_t kMostUnconfirmed = 32;

}  // namespace

bool TitleFilter::FromScript(const std::string& title) {
  unconfirmed_.push_back(title);
  if (unconfirmed_.size() > kMostUnconfirmed) unconfirmed_.pop_front();
  return true;
}

bool TitleFilter::FromEngine(const std::string& title) {
  // The latest match: the engine reports the last value of a run, and the values before it in
  // that run, or in runs it reported together, are settled with it.
  const auto match = std::find(unconfirmed_.rbegin(), unconfirmed_.rend(), title);
  if (match == unconfirmed_.rend()) {
    unconfirmed_.clear();  // a change of the page's own; what came before is settled
    return true;
  }
  unconfirmed_.erase(unconfirmed_.begin(), match.base());
  return false;
}

}  // namespace ui::web
