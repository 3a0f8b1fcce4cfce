#include "ui/frames/webapp/splash_frame.h"

#include <wx/dcclient.h>

#include "core/asset_manager.h"

namespace {

constexpr long kSplashStyle = wxBORDER_NONE | wxFRAME_NO_TASKBAR;  // 0x200002

void DrawSplash(wxDC& dc) { dc.DrawBitmap(AssetManager::GetAsset(ASSET_SPLASH), 0, 0, false); }

}  // namespace

SplashFrame::SplashFrame(wxWindow* parent)
    : wxFrame(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, kSplashStyle,
              "frame") {
  // Sized to the picture from the start, so the first paint already has the final size.
  SetClientSize(AssetManager::GetAsset(ASSET_SPLASH).GetSize());
  Centre(wxBOTH);
  Update();
  Bind(wxEVT_ERASE_BACKGROUND, &SplashFrame::OnEraseBackground, this);
  Bind(wxEVT_PAINT, &SplashFrame::OnPaint, this);
}

void SplashFrame::OnEraseBackground(wxEraseEvent& event) {
  wxDC* dc = event.GetDC();
  if (dc == nullptr) return;
  const wxSize size = AssetManager::GetAsset(ASSET_SPLASH).GetSize();
  if (GetClientSize() != size) {
    SetClientSize(size);
    Centre(wxBOTH);
  }
  DrawSplash(*dc);
}

// GTK asks for a paint whether or not it erased first; the picture is all there is to draw.
void SplashFrame::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  DrawSplash(dc);
}
