/*
 * Turns painted or on-screen content into images and compares their pixels. Both capture functions
 * draw into a 24-bit bitmap and convert it only after the drawing contexts have let go of it.
 */
#include "testing/gui/capture.h"

#include <wx/dcclient.h>
#include <wx/dcgraph.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/window.h>

#include <cstring>
#include <memory>

#include "ui/image_panel.h"

namespace testing_support {

wxImage render_to_image(const wxSize& size, const std::function<void(wxDC&)>& painter,
                        const wxColour& background) {
  // An empty size becomes 1x1, since a bitmap needs at least one pixel each way.
  wxBitmap bitmap(size.GetWidth() > 0 ? size.GetWidth() : 1,
                  size.GetHeight() > 0 ? size.GetHeight() : 1, 24);
  {
    wxMemoryDC memory(bitmap);
    memory.SetBackground(wxBrush(background));
    memory.Clear();
    std::unique_ptr<wxGraphicsContext> context(
        wxGraphicsRenderer::GetDefaultRenderer()->CreateContext(memory));
    // The DC takes ownership of the context, hence the release. The block then ends the DC before
    // the memory DC under it, so all drawing has reached the bitmap when it is converted.
    wxGCDC dc(context.release());
    painter(dc);
  }
  return bitmap.ConvertToImage();
}

wxImage capture_window(wxWindow& window) {
  const wxSize size = window.GetClientSize();
  wxBitmap bitmap(size.GetWidth() > 0 ? size.GetWidth() : 1,
                  size.GetHeight() > 0 ? size.GetHeight() : 1, 24);
  wxClientDC screen(&window);
  wxMemoryDC memory(bitmap);
  memory.Blit(0, 0, size.GetWidth(), size.GetHeight(), &screen, 0, 0);
  memory.SelectObject(wxNullBitmap);
  return bitmap.ConvertToImage();
}

wxColour colour_at(const wxImage& image, int x, int y) {
  return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

bool untouched_outside(const wxImage& image, const wxRect& area, const wxColour& background) {
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) {
      if (area.Contains(x, y)) continue;
      if (colour_at(image, x, y) != background) return false;
    }
  }
  return true;
}

bool shows_asset(const ImagePanel& icon, AssetID id) {
  const wxImage expected = AssetManager::GetAsset(id).ConvertToImage();
  const wxImage& shown = icon.GetImage();
  // Sizes are compared first, so memcmp cannot run past the smaller picture. Three bytes per pixel
  // are compared, without alpha.
  return shown.GetSize() == expected.GetSize() &&
         std::memcmp(shown.GetData(), expected.GetData(),
                     size_t(3) * expected.GetWidth() * expected.GetHeight()) == 0;
}

}  // namespace testing_support
