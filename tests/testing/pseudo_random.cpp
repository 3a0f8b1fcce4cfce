/*
 * Fills a string from a 64-bit xorshift generator, eight bytes per step, lowest byte first; size
 * 10 takes two steps.
 */
#include "testing/pseudo_random.h"

namespace testing_support {

std::string pseudo_random(size_t size, uint64_t seed) {
  std::string out(size, '\0');
  // The 1 keeps seed 0 from starting at zero, a state xorshift never leaves.
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (size_t i = 0; i < size; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    for (size_t b = 0; b < 8 && i + b < size; ++b) out[i + b] = static_cast<char>(x >> (8 * b));
  }
  return out;
}

}  // namespace testing_support
