#ifndef QOR_THEME_H_
#define QOR_THEME_H_

#include <wx/colour.h>

#include <cstdint>
#include <unordered_map>

// The colour keys of the built-in theme. The fixed type makes every int a valid value, so an
// unknown key reaches GetColour's refusal instead of being undefined.
enum UI : int {
  UI_TEXT = 0,
  UI_ACCENT_TEXT = 1,
  UI_GREY_DARK = 2,
  UI_GREY = 3,
  UI_BACKGROUND = 4,
  UI_PANEL_BACKGROUND = 5,
  UI_TEXT_ALT = 6,
  UI_PRIMARY = 7,
  UI_PRIMARY_HOVER = 8,
  UI_PRIMARY_TEXT = 9,
  UI_PROGRESS_TRACK = 10,
  UI_NEAR_WHITE = 11,
  UI_CHARCOAL = 12,
  UI_LIST_BACKGROUND = 13,
  UI_SEPARATOR = 14,
  UI_LOADER_RING = 15,
  UI_LOADER_BACKGROUND = 16,
};

// The colours every window and widget draws with, built into the program.
class Theme {
 public:
  // Throws std::invalid_argument "Invalid key" for a key without a colour.
  static wxColour GetColour(UI key);

 private:
  struct rgba {
    uint8_t red, green, blue, alpha;
  };

  Theme();
  Theme(const Theme&) = delete;
  Theme& operator=(const Theme&) = delete;

  std::unordered_map<UI, rgba> colours_;
};

#endif  // QOR_THEME_H_
