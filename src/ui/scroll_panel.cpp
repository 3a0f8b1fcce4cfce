#include "ui/scroll_panel.h"

ScrollPanel::ScrollPanel(wxWindow* parent)
    : wxScrolled<wxWindow>(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                           wxHSCROLL | wxVSCROLL, "panel") {
  SetScrollRate(5, 5);
  SetAutoLayout(true);
  FitInside();
}

ScrollPanel::~ScrollPanel() = default;
