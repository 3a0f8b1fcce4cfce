/*
 * Recolours by converting to a wxImage, replacing exact colours there and building a new bitmap
 * from the result.
 */
#include "core/theme_utils.h"

#include <wx/image.h>

#include <algorithm>

wxBitmap ThemeUtils::ReplaceColor(wxBitmap& bitmap, wxColour from, wxColour to) {
  wxImage image = bitmap.ConvertToImage();
  image.Replace(from.Red(), from.Green(), from.Blue(), to.Red(), to.Green(), to.Blue());
  return wxBitmap(image, -1, 1.0);
}

wxBitmap ThemeUtils::ReplaceGrayscaleColor(wxBitmap& bitmap, int levels, wxColour to) {
  wxImage image = bitmap.ConvertToImage();
  // Levels are 8-bit values: past 256 the same greys would only be visited again.
  const int count = std::min(levels, 256);
  // With levels 3 the greys 0, 1 and 2 are replaced; zero or negative levels skip the loop.
  for (int i = 0; i < count; ++i) {
    const auto grey = static_cast<unsigned char>(i);
    image.Replace(grey, grey, grey, to.Red(), to.Green(), to.Blue());
  }
  return wxBitmap(image, -1, 1.0);
}
