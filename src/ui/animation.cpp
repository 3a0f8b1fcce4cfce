/*
 * Connects a widget's drawing and stepping: paint events end in OnRender on a graphics context,
 * while Start and Stop enter and leave the shared loop, which calls OnCalculate and then
 * invalidates the window.
 */
#include "ui/animation.h"

#include <wx/dcclient.h>
#include <wx/dcgraph.h>
#include <wx/graphics.h>

#include "ui/animation_loop.h"
#include "ui/utils.h"

Animation::Animation(wxWindow* parent, int /*fps*/, int /*id*/, const wxPoint& pos,
                     const wxSize& size)
    : wxWindow(parent, wxIdManager::ReserveId(1), pos, size, 0, "panel") {
  stopped_ = false;
  ui::Utils::SetDoubleBuffered(this);
  Bind(wxEVT_ERASE_BACKGROUND, &Animation::OnEraseBackground, this);
  Bind(wxEVT_PAINT, &Animation::OnPaint, this);
}

// GetId still answers here, as the wxWindow part is destroyed after this body; Forget finds the
// entry by that id.
Animation::~Animation() { AnimationLoop::Get().Forget(this); }

void Animation::Start() {
  stopped_ = false;
  AnimationLoop::Get().AddAnimation(this);
}

void Animation::Stop(bool removeNow) {
  stopped_ = true;
  if (removeNow) AnimationLoop::Get().RemoveAnimation(this);
}

void Animation::OnPaint(wxPaintEvent&) {
  wxPaintDC paint(this);
  // Declared after the paint DC, so it is destroyed first, while its target still exists.
  wxGCDC dc;
  dc.SetGraphicsContext(wxGraphicsRenderer::GetDefaultRenderer()->CreateContext(paint));
  PrepareDC(dc);
  OnRender(dc);
}

// Not skipped: the background is never erased before painting, so nothing flickers.
void Animation::OnEraseBackground(wxEraseEvent&) {}
