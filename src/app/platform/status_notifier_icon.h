#ifndef APP_PLATFORM_STATUS_NOTIFIER_ICON_H_
#define APP_PLATFORM_STATUS_NOTIFIER_ICON_H_

#include <functional>
#include <string>
#include <vector>

#include "app/tray_menu.h"

class wxBitmap;

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

// The tray icon as a StatusNotifier item (an application indicator, libayatana-appindicator3),
// for desktops that show those instead of an XEmbed tray. Such an item has a standing menu
// rather than one built at each click, so the owner hands it the current items whenever what
// they show may have changed; an unchanged list is not rebuilt. GUI thread.
class StatusNotifierIcon {
 public:
  // `on_choice` gets the id of an item the user chose. The picture is written as a PNG into
  // `icon_folder` (created, mode 0700), where the indicator's host reads it.
  StatusNotifierIcon(const std::string& id, const wxBitmap& icon, const std::string& icon_folder,
                     std::function<void(int)> on_choice);
  ~StatusNotifierIcon();
  StatusNotifierIcon(const StatusNotifierIcon&) = delete;
  StatusNotifierIcon& operator=(const StatusNotifierIcon&) = delete;

  // Replaces the menu when `items` differ from the ones shown.
  void SetMenu(const std::vector<TrayMenuItem>& items);
  // Takes the item off the tray (it stays passive until destroyed).
  void Remove();
  bool removed() const { return removed_; }

  // The menu the indicator shows, for tests: a GtkMenu.
  GtkWidget* menu() const { return menu_; }

 private:
  static void OnActivate(GtkWidget* item, void* self);

  std::function<void(int)> on_choice_;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::vector<TrayMenuItem> items_;
  bool removed_ = false;
};

#endif  // APP_PLATFORM_STATUS_NOTIFIER_ICON_H_
