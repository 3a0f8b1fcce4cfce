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
  // The engine reports runs in order: its report settles the oldest unconfirmed value it matches
  // and what came before that. Later values stay awaited, so a change back to an earlier title
  // is still told apart from a late report.
  const auto match = std::find(unconfirmed_.begin(), unconfirmed_.end(), title);
  if (match == unconfirmed_.end()) {
    unconfirmed_.clear();  // a change of the page's own; what came before is settled
    return true;
  }
  unconfirmed_.erase(unconfirmed_.begin(), match + 1);
  return false;
}

}  // namespace ui::web
