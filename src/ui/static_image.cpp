/*
 * Paints a bitmap in the middle of its window, with or without a filled circle behind it. The
 * public constructor used decides which of two paint handlers is bound. Each handler sets up its
 * own drawing context and hands it to Render, which does the drawing for both.
 */
#include "ui/static_image.h"

#include <wx/dcbuffer.h>
#include <wx/dcgraph.h>
#include <wx/graphics.h>

#include <algorithm>

namespace ui {

StaticImage::StaticImage(wxWindow* parent, const wxBitmap& bitmap, unpainted)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "panel"), bitmap_(bitmap) {
  SetInitialSize(bitmap_.IsOk() ? bitmap_.GetSize() : wxSize(0, 0));
  SetBackgroundStyle(wxBG_STYLE_PAINT);  // both painters fill every pixel
  if (parent != nullptr) SetBackgroundColour(parent->GetBackgroundColour());
}

StaticImage::StaticImage(wxWindow* parent, const wxBitmap& bitmap)
    : StaticImage(parent, bitmap, unpainted{}) {
  Bind(wxEVT_PAINT, &StaticImage::PaintPlain, this);
}

StaticImage::StaticImage(wxWindow* parent, const wxBitmap& bitmap, const wxColour& circle)
    : StaticImage(parent, bitmap, unpainted{}) {
  circle_ = circle;
  Bind(wxEVT_PAINT, &StaticImage::PaintOnCircle, this);
}

StaticImage::~StaticImage() = default;

void StaticImage::SetBitmap(const wxBitmap& bitmap) { bitmap_ = bitmap; }

void StaticImage::SetCircleColour(const wxColour& circle) {
  // circle_ stays invalid in the plain form, which is why this call changes nothing there.
  if (circle_.IsOk()) circle_ = circle;
}

void StaticImage::PaintPlain(wxPaintEvent&) {
  // This buffered context requires wxBG_STYLE_PAINT, which the shared constructor sets.
  wxAutoBufferedPaintDC dc(this);
  Render(dc, nullptr);
}

void StaticImage::PaintOnCircle(wxPaintEvent&) {
  // Declared first so that it outlives the graphics context drawing on it.
  wxPaintDC paint(this);
  wxGCDC dc;
  dc.SetGraphicsContext(wxGraphicsRenderer::GetDefaultRenderer()->CreateContext(paint));
  PrepareDC(dc);
  Render(dc, &circle_);
}

void StaticImage::Render(wxDC& dc, const wxColour* circle) {
  const wxSize size = GetSize();
  const int w = size.GetWidth();
  const int h = size.GetHeight();
  wxBrush brush(GetBackgroundColour());
  dc.SetBrush(brush);
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.DrawRectangle(0, 0, w, h);
  if (circle != nullptr) {
    brush.SetColour(*circle);
    dc.SetBrush(brush);
    // In a 40 × 30 window the radius is 15 and the circle's box starts at (5, 0).
    const int r = std::min(w, h) / 2;
    dc.DrawEllipse(w / 2 - r, h / 2 - r, 2 * r, 2 * r);
  }
  if (bitmap_.IsOk())
    dc.DrawBitmap(bitmap_, w / 2 - bitmap_.GetWidth() / 2, h / 2 - bitmap_.GetHeight() / 2, true);
}

}  // namespace ui
