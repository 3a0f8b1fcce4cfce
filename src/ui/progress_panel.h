#ifndef UI_PROGRESS_PANEL_H_
#define UI_PROGRESS_PANEL_H_

#include <wx/panel.h>

class ImagePanel;
class wxStaticText;

namespace ui {
class ProgressBar;
}

// The row of one transfer: an icon, the file's name (shortened in the middle when too long),
// a status text at its natural width (a size, or done and total sizes) and, while it transfers,
// a thin progress bar underneath, 0 to 1000. It shows what its callers pass (convert outside text
// with ui::FromUtf8Lossy or ui::FromUtf16Units) literally ("&" is no mnemonic); the only text it
// composes is the failure form of the name. A recycled row keeps whatever the next call does not
// set.
class ProgressPanel : public wxPanel {
 public:
  static constexpr int kProgressRange = 1000;

  // With `topSeparator`, a one-pixel line above the row.
  ProgressPanel(wxWindow* parent, bool topSeparator);
  ~ProgressPanel() override;

  // A queued or starting file; with `showProgress` the bar shows at 0, otherwise it stays as
  // it was. The icon is left as it is.
  void SetNewFile(const wxString& name, const wxString& status, bool showProgress);
  // A finished file: the check icon, or with an `error` the failure icon and "name (error)";
  // the bar goes.
  void SetCompletedFile(const wxString& name, const wxString& status, const wxString& error);
  // Progress of the file shown; the bar shows.
  void SetProgress(int value, const wxString& status);
  // Progress of another file: the file icon again, and the bar shows.
  void SetProgress(const wxString& name, const wxString& status, int value);

  wxStaticText* GetNameText() const { return name_; }
  wxStaticText* GetStatusText() const { return status_; }
  ImagePanel* GetIcon() const { return icon_; }
  ui::ProgressBar* GetProgressBar() const { return bar_; }

 private:
  void ShowBar();

  wxStaticText* name_;
  wxStaticText* status_;
  ImagePanel* icon_;
  ui::ProgressBar* bar_;
};

#endif  // UI_PROGRESS_PANEL_H_
