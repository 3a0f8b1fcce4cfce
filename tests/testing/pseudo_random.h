#ifndef TESTING_PSEUDO_RANDOM_H_
#define TESTING_PSEUDO_RANDOM_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace testing_support {

// Deterministic bytes that do not compress and differ from seed to seed, for file contents.
std::string pseudo_random(size_t size, uint64_t seed);

}  // namespace testing_support

#endif  // TESTING_PSEUDO_RANDOM_H_
