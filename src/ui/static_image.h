#ifndef UI_STATIC_IMAGE_H_
#define UI_STATIC_IMAGE_H_

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/window.h>

class wxPaintEvent;

namespace ui {

// A bitmap centred at its natural size, optionally on a filled circle; the icons of the restore
// browser's rows. Sized to the bitmap at construction; takes the parent's background colour.
class StaticImage : public wxWindow {
 public:
  StaticImage(wxWindow* parent, const wxBitmap& bitmap);
  StaticImage(wxWindow* parent, const wxBitmap& bitmap, const wxColour& circle);
  ~StaticImage() override;

  // Replaces the bitmap; no repaint and no size change.
  void SetBitmap(const wxBitmap& bitmap);
  // The circle form's circle colour, from the next paint on; the plain form draws none.
  void SetCircleColour(const wxColour& circle);

 private:
  struct unpainted {};
  // What both forms share; the public constructors add their painter.
  StaticImage(wxWindow* parent, const wxBitmap& bitmap, unpainted);
  void PaintPlain(wxPaintEvent& event);
  void PaintOnCircle(wxPaintEvent& event);
  void Render(wxDC& dc, const wxColour* circle);

  wxBitmap bitmap_;
  wxColour circle_;
};

}  // namespace ui

#endif  // UI_STATIC_IMAGE_H_
