/*
 * Sets up a window with both scroll bars whose sizer, once it has one, is laid out on every
 * resize.
 */
#include "ui/scroll_panel.h"

#include "ui/platform/scrollbars.h"

ScrollPanel::ScrollPanel(wxWindow* parent)
    : wxScrolled<wxWindow>(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                           wxHSCROLL | wxVSCROLL, "panel") {
  ui::platform::KeepScrollbarsBeside(*this);
  SetScrollRate(5, 5);
  SetAutoLayout(true);
  FitInside();
}

ScrollPanel::~ScrollPanel() = default;
