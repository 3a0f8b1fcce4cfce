/*
 * Turns the session's state into a list of plain menu items, and turns such a list into a wxMenu.
 * The list stands between the two so that callers can compare it with the one already shown and
 * rebuild only on a difference, and so that the StatusNotifier icon can make its GTK menu from the
 * same items. Nothing is kept here between calls: each BuildTrayMenu reads the session and the
 * backup switch afresh.
 */
#include "app/tray_menu.h"

#include <wx/control.h>
#include <wx/defs.h>
#include <wx/intl.h>
#include <wx/menu.h>

#include <memory>

#include "app/task_bar_icon_view.h"
#include "core/config.h"
#include "core/session/app_session.h"

namespace {

// For example, 1610612736 bytes times this is 1.5, shown as 1.50 GB.
constexpr double kBytesToGb = 1.0 / 1024.0 / 1024.0 / 1024.0;

TrayMenuItem Item(int id, const wxString& label) {
  TrayMenuItem item;
  item.id = id;
  item.label = label;
  return item;
}

TrayMenuItem Separator() {
  TrayMenuItem item;
  item.kind = TrayMenuItem::Kind::kSeparator;
  item.id = wxID_ANY;
  return item;
}

// A name from the service: a tab would split the label into text and accelerator.
wxString PlainName(const std::string& name) {
  wxString text = wxString::FromUTF8(name);
  text.Replace("\t", "");
  return text;
}

wxString StatusLine(const Session& session) {
  // Tested before the login state, so a logged-in user who is offline sees this line and not the
  // storage figures.
  if (session.is_offline()) return _("Establishing Connection...");
  if (session.is_logged_in()) {
    const std::shared_ptr<qor::user> user = session.get_user();
    return wxString::Format("%s (%.2f GB of %.2f GB)", PlainName(user->get_display_username()),
                            static_cast<double>(user->get_used_space()) * kBytesToGb,
                            static_cast<double>(user->get_total_space()) * kBytesToGb);
  }
  return wxString::Format(_("Please login with your %s account"), config::APP_NAME);
}

}  // namespace

bool TrayMenuItem::operator==(const TrayMenuItem& other) const {
  // Every field takes part: one left out could change without the shown menu being rebuilt.
  return kind == other.kind && id == other.id && label == other.label && enabled == other.enabled &&
         checked == other.checked;
}

std::vector<TrayMenuItem> BuildTrayMenu(task_bar_icon::Presenter& presenter) {
  const Session& session = presenter.GetSession();
  std::vector<TrayMenuItem> items;
  TrayMenuItem status = Item(wxID_ANY, StatusLine(session));
  status.enabled = false;
  items.push_back(status);
  if (session.is_logged_in()) {
    // Offline, a logged-in user gets seven entries: the status line, Transfer Queue, Preferences,
    // Log Out, a separator, About and Exit.
    if (!session.is_offline()) {
      items.push_back(Separator());
      items.push_back(Item(kTrayOpenApplication, _("Open Application")));
      if (!session.is_version_ok()) items.push_back(Item(kTrayUpdate, _("Update")));
      // Read once, so that the label's wording and the check mark agree.
      const bool syncing = presenter.IsSyncEnabled();
      TrayMenuItem backup =
          Item(kTrayAutomaticBackup, wxString::Format("%s (%s)", _("Enable Automatic Backup"),
                                                      syncing ? _("Enabled") : _("Disabled")));
      backup.kind = TrayMenuItem::Kind::kCheck;
      backup.checked = syncing;
      items.push_back(backup);
      items.push_back(Item(kTraySelectFolders, _("Automatic Backup Select Folders")));
      items.push_back(Item(kTrayRestoreFiles, _("Restore Files")));
    }
    items.push_back(Item(kTrayTransferQueue, _("Transfer Queue")));
    items.push_back(Item(kTrayPreferences, _("Preferences")));
    items.push_back(Item(kTrayLogOut, _("Log Out")));
  } else {
    items.push_back(Item(kTrayLogin, _("Login")));
  }
  items.push_back(Separator());
  items.push_back(Item(kTrayAbout, _("About")));
  items.push_back(Item(kTrayExit, _("Exit")));
  return items;
}

wxMenu* MakeTrayMenu(const std::vector<TrayMenuItem>& items) {
  auto menu = std::make_unique<wxMenu>();
  FillTrayMenu(*menu, items);
  return menu.release();
}

// Empties and refills the same wxMenu object, so a menu bar that holds it keeps a valid pointer.
// Destroy deletes each item, where Remove would only detach it.
void FillTrayMenu(wxMenu& menu, const std::vector<TrayMenuItem>& items) {
  while (menu.GetMenuItemCount() > 0) menu.Destroy(menu.FindItemByPosition(0));
  for (const TrayMenuItem& item : items) {
    // '&' in a label would otherwise mark a mnemonic.
    const wxString label = wxControl::EscapeMnemonics(item.label);
    switch (item.kind) {
      case TrayMenuItem::Kind::kSeparator:
        menu.AppendSeparator();
        break;
      case TrayMenuItem::Kind::kCheck:
        menu.AppendCheckItem(item.id, label)->Check(item.checked);
        break;
      case TrayMenuItem::Kind::kNormal:
        menu.Append(item.id, label)->Enable(item.enabled);
        break;
    }
  }
}
