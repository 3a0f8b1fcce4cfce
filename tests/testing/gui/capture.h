#ifndef TESTING_GUI_CAPTURE_H_
#define TESTING_GUI_CAPTURE_H_

#include <wx/colour.h>
#include <wx/gdicmn.h>
#include <wx/image.h>

#include <functional>

#include "core/asset_manager.h"

class ImagePanel;
class wxDC;
class wxWindow;

namespace testing_support {

// Paints with `painter` into a `size` bitmap first filled with `background`, through a graphics
// context on the default renderer (Cairo), as the widgets paint themselves.
wxImage render_to_image(const wxSize& size, const std::function<void(wxDC&)>& painter,
                        const wxColour& background = *wxWHITE);

// What a shown window looks like on screen now (its client area).
wxImage capture_window(wxWindow& window);

wxColour colour_at(const wxImage& image, int x, int y);

// True when every pixel outside `area` still has the colour `background`.
bool untouched_outside(const wxImage& image, const wxRect& area, const wxColour& background);

// True when `icon` holds the picture of asset `id`, pixel for pixel.
bool shows_asset(const ImagePanel& icon, AssetID id);

}  // namespace testing_support

#endif  // TESTING_GUI_CAPTURE_H_
