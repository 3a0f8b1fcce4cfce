/*
 * Connects a callback to the button-press signal of a menu bar's GTK widget. A heap copy of the
 * function travels as the signal's data, and Forget deletes it when GTK drops the connection.
 */
#include "app/platform/open_menu.h"

#include <gtk/gtk.h>
#include <wx/menu.h>

#include <utility>

namespace {

gboolean OnPress(GtkWidget*, GdkEventButton*, gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return FALSE;  // the menu bar goes on to open the menu
}

void Forget(gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void BeforeMenuBarClick(wxMenuBar& bar, std::function<void()> before) {
  GtkWidget* widget = bar.GetHandle();
  // Without a widget nothing is connected and `before` never runs.
  if (widget == nullptr) return;
  g_signal_connect_data(widget, "button-press-event", G_CALLBACK(OnPress),
                        new std::function<void()>(std::move(before)), Forget,
                        static_cast<GConnectFlags>(0));
}
