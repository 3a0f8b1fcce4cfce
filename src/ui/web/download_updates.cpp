/*
 * Lets a download's update through when it is final, the first, or a full period after the last
 * delivered one.
 */
#include "ui/web/download_updates.h"

namespace ui::web {

bool UpdateThrottle::Pass(clock::time_point now, bool final) {
  if (!final && last_ && now - *last_ < period_) return false;
  last_ = now;
  return true;
}

}  // namespace ui::web
