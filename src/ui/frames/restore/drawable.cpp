/*
 * Lets a stored function draw a whole window: each paint event sets up an antialiasing graphics
 * context and calls the painter with the window's size and position.
 */
#include "ui/frames/restore/drawable.h"

#include <wx/dcclient.h>
#include <wx/dcgraph.h>
#include <wx/graphics.h>
#include <wx/windowid.h>

#include <memory>

Drawable::Drawable(wxWindow* parent, Painter&& painter, const wxPoint& position, const wxSize& size)
    : wxWindow(parent, wxIdManager::ReserveId(), position, size, 0, "panel"),
      painter_(std::move(painter)) {
  SetBackgroundColour(parent->GetBackgroundColour());
  // The painter covers every pixel: nothing to erase, no flicker.
  Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
  Bind(wxEVT_PAINT, &Drawable::OnPaint, this);
}

Drawable::~Drawable() { wxIdManager::UnreserveId(GetId()); }

void Drawable::OnPaint(wxPaintEvent&) {
  wxPaintDC paint(this);
  wxGCDC dc;
  dc.SetGraphicsContext(wxGraphicsRenderer::GetDefaultRenderer()->CreateContext(paint));
  PrepareDC(dc);
  dc.SetPen(*wxTRANSPARENT_PEN);
  // The painter gets `brush_` by reference, so a colour it sets lasts into later paints, but it
  // must select the changed brush into the DC itself.
  dc.SetBrush(brush_);
  painter_(dc, brush_, GetSize(), GetPosition());
}
