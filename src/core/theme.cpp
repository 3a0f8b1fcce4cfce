/*
 * Unpacks a constant colour table into one shared Theme, built on the first GetColour call and
 * only read afterwards.
 */
#include "core/theme.h"

#include <stdexcept>

namespace {

struct row {
  UI key;
  uint32_t rgb;
};

// A UI key without a row here still compiles, but GetColour throws for it.
constexpr row kColours[] = {
    {UI_TEXT, 0x474c59},         {UI_ACCENT_TEXT, 0xff6400},       {UI_GREY_DARK, 0x464646},
    {UI_GREY, 0x646464},         {UI_BACKGROUND, 0xedf1f4},        {UI_PANEL_BACKGROUND, 0xf2f6f9},
    {UI_TEXT_ALT, 0x474c59},     {UI_PRIMARY, 0x0019af},           {UI_PRIMARY_HOVER, 0xff6400},
    {UI_PRIMARY_TEXT, 0xffffff}, {UI_PROGRESS_TRACK, 0xaaaaaa},    {UI_NEAR_WHITE, 0xfcfcfc},
    {UI_CHARCOAL, 0x343434},     {UI_LIST_BACKGROUND, 0xffffff},   {UI_SEPARATOR, 0xc8c8c8},
    {UI_LOADER_RING, 0x0019af},  {UI_LOADER_BACKGROUND, 0xf7fafc},
};

}  // namespace

Theme::Theme() {
  for (const row& r : kColours) {
    // The casts keep the low byte of each shift: 0xff6400 gives red 0xff, green 0x64 and blue
    // 0x00, with alpha 255 for opaque.
    colours_[r.key] = rgba{static_cast<uint8_t>(r.rgb >> 16), static_cast<uint8_t>(r.rgb >> 8),
                           static_cast<uint8_t>(r.rgb), 255};
  }
}

wxColour Theme::GetColour(UI key) {
  static const Theme theme;
  const auto it = theme.colours_.find(key);
  if (it == theme.colours_.end()) throw std::invalid_argument("Invalid key");
  const rgba& c = it->second;
  return wxColour(c.red, c.green, c.blue, c.alpha);
}
