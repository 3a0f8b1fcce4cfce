#ifndef UI_TWEEN_H_
#define UI_TWEEN_H_

// tweeny uses the fixed-width integer types without including their header.
// clang-format off
#include <cstdint>
#include <tweeny/tweeny.h>
// clang-format on

namespace ui {

// Steps `tween` by the loop's elapsed time in whole milliseconds. tweeny's float overload would
// take the value as a fraction of the whole tween and jump to its end at once.
template <typename Tween>
void StepMillis(Tween& tween, float elapsedMs) {
  tween.step(static_cast<int32_t>(elapsedMs));
}

// The same for a tween that starts again once it reached its end (no callback on the restart).
template <typename Tween>
void StepLooping(Tween& tween, float elapsedMs) {
  if (tween.progress() == 1.0f) tween.seek(0.0f);
  StepMillis(tween, elapsedMs);
}

}  // namespace ui

#endif  // UI_TWEEN_H_
