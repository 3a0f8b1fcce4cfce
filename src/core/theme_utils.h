#ifndef QOR_THEME_UTILS_H_
#define QOR_THEME_UTILS_H_

#include <wx/bitmap.h>
#include <wx/colour.h>

// Recolouring of bitmaps. Both change red, green and blue only, keep every pixel's alpha, and
// return a new bitmap; the argument is left as it was.
class ThemeUtils {
 public:
  // Pixels whose red, green and blue are exactly `from`'s get `to`'s.
  static wxBitmap ReplaceColor(wxBitmap& bitmap, wxColour from, wxColour to);
  // Pixels of every grey level 0 to levels - 1 (red = green = blue) get `to`'s colour; with no
  // levels the result is an unchanged copy.
  static wxBitmap ReplaceGrayscaleColor(wxBitmap& bitmap, int levels, wxColour to);
};

#endif  // QOR_THEME_UTILS_H_
