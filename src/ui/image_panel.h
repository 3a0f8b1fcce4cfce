#ifndef UI_IMAGE_PANEL_H_
#define UI_IMAGE_PANEL_H_

#include <wx/bitmap.h>
#include <wx/brush.h>
#include <wx/image.h>
#include <wx/panel.h>

#include <memory>

// Shows an image scaled to the panel's height (keeping its aspect ratio, bicubic), centred
// horizontally, optionally on a filled circle; for logos, window pictures and row icons. The
// scaling runs at every paint, so it is meant for small images. Takes the parent's background
// colour, so it blends into the window behind it. A panel without a valid image paints nothing.
class ImagePanel : public wxPanel {
 public:
  // The size is left to the sizer (callers set a minimum size).
  ImagePanel(wxWindow* parent, const wxBitmap& bitmap);
  // Loads the file; on success the panel takes the image's size, on failure it stays empty.
  ImagePanel(wxWindow* parent, wxString path, wxBitmapType type);
  ~ImagePanel() override;

  void ChangeImage(const wxBitmap& bitmap);
  // Loads a PNG file; one that does not load leaves the image as it was.
  void ChangeImage(wxString path);
  // Draws a filled circle of `colour` behind the image; no repaint.
  void DrawCircleBackground(wxColour colour);
  // The empty margin at the top, the bottom and the sides; no repaint.
  void SetPadding(int padding);
  const wxImage& GetImage() const { return image_; }

  // Draws at once, outside the paint cycle.
  void paintNow();
  void render(wxDC& dc);

 private:
  void paintEvent(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void SetImage(const wxImage& image);

  wxImage image_;
  wxBitmap scaled_;
  int padding_ = 0;
  std::unique_ptr<wxBrush> circle_;

  wxDECLARE_EVENT_TABLE();
};

#endif  // UI_IMAGE_PANEL_H_
