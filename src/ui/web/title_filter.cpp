#include "ui/web/title_filter.h"

namespace ui::web {

bool TitleFilter::FromScript(const std::string& title) {
  awaited_ = title;
  return true;
}

bool TitleFilter::FromEngine(const std::string& title) {
  const bool repeat = awaited_ && *awaited_ == title;
  awaited_.reset();
  return !repeat;
}

}  // namespace ui::web
