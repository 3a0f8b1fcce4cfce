#ifndef UI_FRAMES_UPDATE_UPDATE_FRAME_H_
#define UI_FRAMES_UPDATE_UPDATE_FRAME_H_

#include <wx/dialog.h>

#include <cstdint>
#include <functional>

#include "ui/frames/update/presenter.h"
#include "ui/frames/update/view.h"

class AdvancedButton;
class wxCloseEvent;
class wxFrame;
class wxStaticText;

namespace ui {
class ProgressBar;
}  // namespace ui

// The update offer and its progress, shown modally by the application and destroyed when
// ShowModal returns. It attaches itself to the presenter while it lives. Every way out (the
// close box, Cancel, an error box) detaches it and ends the modal loop with 0; the close box
// also cancels a running download. A mandatory update offers no Cancel.
class UpdateFrame : public wxDialog, public update::View {
 public:
  // Ends the process at once once the installer runs; the default is _Exit(0).
  using Terminator = std::function<void()>;

  // `parent_frame` (may be null) is shown again when the dialog ends by Cancel or the close
  // box; it is not the dialog's window parent.
  UpdateFrame(update::Presenter& presenter, wxFrame* parent_frame, Terminator terminate = {});
  ~UpdateFrame() override;

  void OnDownloadUpdate(uint64_t done, uint64_t total) override;
  void OnDownloadComplete() override;
  void OnShowError(const wxString& message) override;
  void OnUpdateComplete() override;

  // The frame shown again when the dialog ends; null when there is none.
  wxFrame* GetParentFrame() const { return parent_frame_; }

 private:
  void OnUpdateClicked();
  void OnCancelClicked();
  void OnClose(wxCloseEvent& event);
  // Detaches from the presenter and ends the modal loop.
  void End();
  void ShowParentFrame();

  wxStaticText* message_;
  wxStaticText* progress_label_;
  AdvancedButton* update_;
  AdvancedButton* cancel_;
  ui::ProgressBar* progress_bar_;
  update::Presenter& presenter_;
  wxFrame* parent_frame_;
  Terminator terminate_;
  bool attached_ = false;
};

#endif  // UI_FRAMES_UPDATE_UPDATE_FRAME_H_
