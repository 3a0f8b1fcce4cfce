#ifndef APP_TRAY_MENU_H_
#define APP_TRAY_MENU_H_

#include <wx/string.h>

#include <vector>

class wxMenu;

namespace task_bar_icon {
class Presenter;
}  // namespace task_bar_icon

// The tray menu's items; the numbers are fixed.
enum TrayMenuId {
  kTrayOpenApplication = 4123,
  kTrayUpdate = 4124,
  kTrayAutomaticBackup = 4125,
  kTraySelectFolders = 4126,
  kTrayRestoreFiles = 4127,
  kTrayTransferQueue = 4128,
  kTrayPreferences = 4129,
  kTrayLogOut = 4130,
  kTrayLogin = 4131,
  kTrayAbout = 4132,
  kTrayExit = 4133,
};

// One line of the tray menu as the user sees it. Labels are plain text: no mnemonics, no
// accelerators.
struct TrayMenuItem {
  enum class Kind { kNormal, kCheck, kSeparator };

  Kind kind = Kind::kNormal;
  // A TrayMenuId; wxID_ANY for the status line and the separators.
  int id = 0;
  wxString label;
  bool enabled = true;
  bool checked = false;

  bool operator==(const TrayMenuItem& other) const;
  bool operator!=(const TrayMenuItem& other) const { return !(*this == other); }
};

// The menu for the session's state right now, in the active language: the status line, the
// items of the logged-in or logged-out state, then About and Exit. GUI thread.
std::vector<TrayMenuItem> BuildTrayMenu(task_bar_icon::Presenter& presenter);

// The toolkit menu of `items`, owned by the caller.
wxMenu* MakeTrayMenu(const std::vector<TrayMenuItem>& items);
// Replaces whatever `menu` holds with `items`.
void FillTrayMenu(wxMenu& menu, const std::vector<TrayMenuItem>& items);

#endif  // APP_TRAY_MENU_H_
