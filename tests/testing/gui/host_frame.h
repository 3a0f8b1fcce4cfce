#ifndef TESTING_GUI_HOST_FRAME_H_
#define TESTING_GUI_HOST_FRAME_H_

#include <wx/colour.h>
#include <wx/frame.h>
#include <wx/gdicmn.h>
#include <wx/panel.h>

namespace testing_support {

// A top-level frame for widgets under test: it holds one panel filling it, with a known
// background colour, as the parent of the widgets (a frame would stretch a lone child over
// itself). show() puts it on the display and waits until it is there; the frame and everything
// in it are destroyed with this object.
class host_frame {
 public:
  explicit host_frame(wxSize size = wxSize(400, 300),
                      wxColour background = wxColour(237, 241, 244));
  ~host_frame();
  host_frame(const host_frame&) = delete;
  host_frame& operator=(const host_frame&) = delete;

  wxFrame& frame() { return *frame_; }
  wxPanel& panel() { return *panel_; }
  wxPanel* operator->() { return panel_; }
  operator wxWindow*();
  // True once the frame is shown on the display (within the pump's deadline).
  bool show();

 private:
  wxFrame* frame_;
  wxPanel* panel_;
};

}  // namespace testing_support

#endif  // TESTING_GUI_HOST_FRAME_H_
