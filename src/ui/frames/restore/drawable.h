#ifndef UI_FRAMES_RESTORE_DRAWABLE_H_
#define UI_FRAMES_RESTORE_DRAWABLE_H_

#include <wx/brush.h>
#include <wx/window.h>

#include <functional>

class wxDC;
class wxEraseEvent;
class wxPaintEvent;

// A small window that a painter function draws completely, such as the breadcrumb's chevrons.
class Drawable : public wxWindow {
 public:
  using Painter = std::function<void(wxDC&, wxBrush&, const wxSize&, const wxPoint&)>;

  Drawable(wxWindow* parent, Painter&& painter, const wxPoint& position, const wxSize& size);
  ~Drawable() override;

 private:
  void OnPaint(wxPaintEvent& event);

  wxBrush brush_;
  Painter painter_;
};

#endif  // UI_FRAMES_RESTORE_DRAWABLE_H_
