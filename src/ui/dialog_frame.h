#ifndef UI_DIALOG_FRAME_H_
#define UI_DIALOG_FRAME_H_

#include <wx/dialog.h>

#include <vector>

class wxCheckBox;
class wxKeyEvent;

// The flag word of DialogFrame: which buttons it shows, which one Enter picks, and whether it
// offers "Dont ask me again". A button's flag is also what ShowModal returns for it.
constexpr int DIALOG_YES_DEFAULT = 0x1;
constexpr int DIALOG_NO_DEFAULT = 0x2;
constexpr int DIALOG_OK_DEFAULT = 0x4;
constexpr int DIALOG_CANCEL_DEFAULT = 0x8;
constexpr int DIALOG_YES = 0x10;
constexpr int DIALOG_NO = 0x20;
constexpr int DIALOG_CANCEL = 0x40;
constexpr int DIALOG_OK = 0x80;
constexpr int DIALOG_DONT_ASK = 0x100;

// The program's message box: a themed, parentless modal dialog with a message, a title and the
// buttons OK, Yes, No and Cancel (always in this order), the default one underlined. Callers
// create it on the stack, call ShowModal and compare the result with the flags; closing it from
// the title bar returns wxID_CANCEL (5101), which is none of them. In the flag form Enter picks
// the default button and every other key is swallowed. The label form shows free labels and
// returns the index of the one clicked.
//
// Its buttons never take stock ids, so the toolkit's own cancel and affirmative handling never
// finds one. A message wider than the screen is wrapped.
class DialogFrame : public wxDialog {
 public:
  DialogFrame(const wxString& message, const wxString& title, int flags);
  DialogFrame(const wxString& message, const wxString& title, const std::vector<wxString>& labels);
  ~DialogFrame() override;

  // Whether "Dont ask me again" is ticked; false when the dialog has no such box. Read it after
  // ShowModal returns.
  bool IsCheckBoxSelected() const;

 private:
  void OnKey(wxKeyEvent& event);
  void EndWith(int result);

  int flags_ = 0;
  wxCheckBox* check_box_ = nullptr;
};

#endif  // UI_DIALOG_FRAME_H_
