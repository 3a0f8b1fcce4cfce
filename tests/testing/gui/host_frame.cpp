/*
 * Builds a frame with one panel in it and pumps events both to wait for it to appear and to finish
 * its removal.
 */
#include "testing/gui/host_frame.h"

#include <wx/frame.h>
#include <wx/panel.h>

#include "testing/gui/pump.h"

namespace testing_support {

host_frame::host_frame(wxSize size, wxColour background)
    : frame_(new wxFrame(nullptr, wxID_ANY, "host", wxPoint(0, 0), size)),
      panel_(new wxPanel(frame_, wxID_ANY, wxPoint(0, 0), frame_->GetClientSize())) {
  frame_->SetBackgroundColour(background);
  panel_->SetBackgroundColour(background);
}

host_frame::~host_frame() {
  // Destroy only queues a top-level window for deletion, so the pump after it is needed.
  frame_->Destroy();
  pump_pending();
}

host_frame::operator wxWindow*() { return panel_; }

bool host_frame::show() {
  frame_->Show();
  return pump_until([this] { return frame_->IsShownOnScreen() && panel_->IsShownOnScreen(); });
}

}  // namespace testing_support
