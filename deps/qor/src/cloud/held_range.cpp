/*
 * Turns a reply such as "0-99/500" into the half-open range from 0 to 100, ignoring the total.
 */
#include "cloud/held_range.h"

#include <cstdint>
#include <string>

namespace qor {
namespace {

bool parse_decimal(const std::string& text, uint64_t* value) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, as the result could wrap: after 1844674407370955161 a further 5
    // fits and a 6 is refused.
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *value = v;
  return true;
}

}  // namespace

held_range parse_held_range(const std::string& body) {
  held_range range;
  const std::string span = body.substr(0, body.find('/'));
  const size_t dash = span.find('-');
  uint64_t a = 0;
  uint64_t b = 0;
  // The largest b is refused because b + 1 would wrap to 0.
  if (dash == std::string::npos || !parse_decimal(span.substr(0, dash), &a) ||
      !parse_decimal(span.substr(dash + 1), &b) || b == UINT64_MAX) {
    return range;
  }
  range.ok = true;
  range.first = a;
  range.next = b + 1;
  return range;
}

}  // namespace qor
