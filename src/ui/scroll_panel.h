#ifndef UI_SCROLL_PANEL_H_
#define UI_SCROLL_PANEL_H_

#include <wx/scrolwin.h>

// A window that scrolls its content in both directions, 5 pixels a step; its virtual size
// follows the sizer the owner puts into it.
class ScrollPanel : public wxScrolled<wxWindow> {
 public:
  explicit ScrollPanel(wxWindow* parent);
  ~ScrollPanel() override;
};

#endif  // UI_SCROLL_PANEL_H_
