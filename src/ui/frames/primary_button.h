#ifndef UI_FRAMES_PRIMARY_BUTTON_H_
#define UI_FRAMES_PRIMARY_BUTTON_H_

#include <wx/string.h>

class AdvancedButton;
class wxWindow;

// A button in the windows' primary colours, sized to `label`; callers set its minimum size.
AdvancedButton* MakePrimaryButton(wxWindow* parent, const wxString& label);

#endif  // UI_FRAMES_PRIMARY_BUTTON_H_
