#include "ui/image_panel.h"

#include <wx/dcclient.h>
#include <wx/dcgraph.h>
#include <wx/graphics.h>
#include <wx/log.h>

#include <algorithm>

// clang-format off
wxBEGIN_EVENT_TABLE(ImagePanel, wxPanel)
  EVT_PAINT(ImagePanel::paintEvent)
  EVT_SIZE(ImagePanel::OnSize)
wxEND_EVENT_TABLE()
    // clang-format on

    namespace {
  // Every paint goes through a graphics context (antialiased circles, smooth scaling).
  void render_through_graphics(ImagePanel & panel, wxWindowDC & target) {
    wxGCDC dc;
    dc.SetGraphicsContext(wxGraphicsRenderer::GetDefaultRenderer()->CreateContext(target));
    panel.PrepareDC(dc);
    panel.render(dc);
  }

  // An asset that did not load is an empty bitmap: the panel then stays empty.
  wxImage ImageOf(const wxBitmap& bitmap) {
    return bitmap.IsOk() ? bitmap.ConvertToImage() : wxImage();
  }

}  // namespace

ImagePanel::ImagePanel(wxWindow* parent, const wxBitmap& bitmap)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
              "panel") {
  if (parent != nullptr) SetBackgroundColour(parent->GetBackgroundColour());
  SetImage(ImageOf(bitmap));
}

ImagePanel::ImagePanel(wxWindow* parent, wxString path, wxBitmapType type)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
              "panel") {
  if (parent != nullptr) SetBackgroundColour(parent->GetBackgroundColour());
  wxImage image;
  wxLogNull quiet;  // a picture that does not load leaves the panel empty, without a message box
  if (image.LoadFile(path, type, -1)) {
    SetImage(image);
    SetSize(image.GetWidth(), image.GetHeight());
  }
}

ImagePanel::~ImagePanel() = default;

void ImagePanel::SetImage(const wxImage& image) {
  image_ = image;
  if (image_.IsOk() && !image_.HasAlpha()) image_.InitAlpha();
}

void ImagePanel::ChangeImage(const wxBitmap& bitmap) {
  SetImage(ImageOf(bitmap));
  Refresh();
}

void ImagePanel::ChangeImage(wxString path) {
  wxImage image;
  wxLogNull quiet;  // one that does not load changes nothing, without a message box
  if (!image.LoadFile(path, wxBITMAP_TYPE_PNG)) return;
  SetImage(image);
  Refresh();
  Update();
}

void ImagePanel::DrawCircleBackground(wxColour colour) {
  circle_ = std::make_unique<wxBrush>(colour);
}

void ImagePanel::SetPadding(int padding) { padding_ = padding; }

void ImagePanel::paintEvent(wxPaintEvent&) {
  wxPaintDC dc(this);
  render_through_graphics(*this, dc);
}

void ImagePanel::paintNow() {
  wxClientDC dc(this);
  render_through_graphics(*this, dc);
}

// Skipped, so the toolkit's own size handling still runs.
void ImagePanel::OnSize(wxSizeEvent& event) {
  Refresh();
  event.Skip();
}

void ImagePanel::render(wxDC& dc) {
  if (!image_.IsOk()) return;
  const wxSize size = GetSize();
  const int w = size.GetWidth();
  const int h = size.GetHeight();
  const int p = padding_;
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(
      wxBrush(GetParent() != nullptr ? GetParent()->GetBackgroundColour() : GetBackgroundColour()));
  dc.DrawRectangle(0, 0, w, h);
  if (circle_) {
    dc.SetBrush(*circle_);
    const int r = std::min(w, h) / 2;
    dc.DrawEllipse(w / 2 - r, h / 2 - r, 2 * r, 2 * r);
  }
  // A panel no higher than its padding shows no image (nothing to scale to).
  const int sh = h - 2 * p;
  if (sh <= 0 || image_.GetHeight() <= 0) return;
  const int sw = static_cast<int>(int64_t{image_.GetWidth()} * sh / image_.GetHeight());
  if (sw <= 0) return;
  scaled_ = wxBitmap(image_.Scale(sw, sh, wxIMAGE_QUALITY_BICUBIC), -1, 1.0);
  dc.DrawBitmap(scaled_, (w - 2 * p) / 2 + p - sw / 2, p, false);
}
