#include "app/platform/status_notifier_icon.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>
#include <wx/bitmap.h>
#include <wx/image.h>

#include <utility>

#include "log.h"

namespace {

constexpr char kIconName[] = "tavrenholt-tray";
// Where a chosen item keeps its id.
constexpr char kIdKey[] = "tavrenholt-menu-id";

// The indicator without the library's own fallback to a GtkStatusIcon, which it starts when no
// StatusNotifier host answers: that path walks the icon theme's search path past its end and
// crashes when the item has an icon folder of its own, as ours has. The program picks the XEmbed
// tray itself at start-up; while a host is away the item is simply not shown.
struct QuietIndicator {
  AppIndicator parent;
};
struct QuietIndicatorClass {
  AppIndicatorClass parent_class;
};
G_DEFINE_TYPE(QuietIndicator, quiet_indicator, APP_INDICATOR_TYPE)

void quiet_indicator_class_init(QuietIndicatorClass* klass) {
  AppIndicatorClass* indicator_class = APP_INDICATOR_CLASS(klass);
  indicator_class->fallback = nullptr;
  indicator_class->unfallback = nullptr;
}
void quiet_indicator_init(QuietIndicator*) {}

void MakePrivateFolder(const std::string& folder) {
  for (size_t i = 1; i <= folder.size(); ++i) {
    if (i == folder.size() || folder[i] == '/') ::mkdir(folder.substr(0, i).c_str(), 0700);
  }
}

}  // namespace

StatusNotifierIcon::StatusNotifierIcon(const std::string& id, const wxBitmap& icon,
                                       const std::string& icon_folder,
                                       std::function<void(int)> on_choice)
    : on_choice_(std::move(on_choice)) {
  MakePrivateFolder(icon_folder);
  const std::string file = icon_folder + "/" + kIconName + ".png";
  if (!icon.ConvertToImage().SaveFile(wxString::FromUTF8(file), wxBITMAP_TYPE_PNG)) {
    QOR_LOG_ERROR("Could not write the tray picture");
  }
  indicator_ = APP_INDICATOR(g_object_new(quiet_indicator_get_type(), "id", id.c_str(), "category",
                                          "ApplicationStatus", "icon-name", kIconName,
                                          "icon-theme-path", icon_folder.c_str(), nullptr));
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
}

StatusNotifierIcon::~StatusNotifierIcon() {
  if (indicator_ != nullptr) {
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
  }
  // The indicator held its own reference to the menu.
  if (menu_ != nullptr) g_object_unref(menu_);
}

void StatusNotifierIcon::SetMenu(const std::vector<TrayMenuItem>& items) {
  if (menu_ != nullptr && items == items_) return;
  items_ = items;
  GtkWidget* menu = gtk_menu_new();
  g_object_ref_sink(menu);
  for (const TrayMenuItem& item : items) {
    GtkWidget* widget = nullptr;
    const wxScopedCharBuffer label = item.label.utf8_str();
    switch (item.kind) {
      case TrayMenuItem::Kind::kSeparator:
        widget = gtk_separator_menu_item_new();
        break;
      case TrayMenuItem::Kind::kCheck:
        widget = gtk_check_menu_item_new_with_label(label.data());
        // Before the handler is connected: setting the state emits "activate" too.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
        break;
      case TrayMenuItem::Kind::kNormal:
        widget = gtk_menu_item_new_with_label(label.data());
        break;
    }
    gtk_widget_set_sensitive(widget, item.enabled);
    if (item.kind != TrayMenuItem::Kind::kSeparator) {
      g_object_set_data(G_OBJECT(widget), kIdKey, GINT_TO_POINTER(item.id));
      g_signal_connect(widget, "activate", G_CALLBACK(&StatusNotifierIcon::OnActivate), this);
    }
    gtk_widget_show(widget);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  app_indicator_set_menu(indicator_, GTK_MENU(menu));
  if (menu_ != nullptr) g_object_unref(menu_);
  menu_ = menu;
}

void StatusNotifierIcon::Remove() {
  removed_ = true;
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
}

void StatusNotifierIcon::OnActivate(GtkWidget* item, void* self) {
  auto* icon = static_cast<StatusNotifierIcon*>(self);
  const int id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), kIdKey));
  icon->on_choice_(id);
}
