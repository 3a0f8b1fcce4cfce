#ifndef UI_WEB_DOWNLOAD_UPDATES_H_
#define UI_WEB_DOWNLOAD_UPDATES_H_

#include <chrono>
#include <cstdint>
#include <optional>

namespace ui::web {

// Download ids as the transfer list expects them: 1, 2, 3, ... in the order the downloads
// report their first update, one sequence for the whole engine.
class DownloadIds {
 public:
  uint32_t Next() { return ++last_; }

 private:
  uint32_t last_ = 0;
};

// Paces the progress updates of one download to one per `period`. The first and the final
// update always pass; the caller delivers the last one held back once `next_pass()` has come.
class UpdateThrottle {
 public:
  using clock = std::chrono::steady_clock;

  explicit UpdateThrottle(std::chrono::milliseconds period = std::chrono::milliseconds(250))
      : period_(period) {}

  // Whether an update at `now` is delivered; a delivered one starts the next period.
  bool Pass(clock::time_point now, bool final);
  // When the next update passes; any time before the first.
  clock::time_point next_pass() const { return last_ ? *last_ + period_ : clock::time_point(); }

 private:
  std::chrono::milliseconds period_;
  std::optional<clock::time_point> last_;
};

}  // namespace ui::web

#endif  // UI_WEB_DOWNLOAD_UPDATES_H_
