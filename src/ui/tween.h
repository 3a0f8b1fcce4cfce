#ifndef UI_TWEEN_H_
#define UI_TWEEN_H_

// tweeny uses the fixed-width integer types without including their header.
// clang-format off
#include <cstdint>
#include <tweeny/tweeny.h>
// clang-format on

#endif  // UI_TWEEN_H_
