#include "ui/platform/window_activation.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/toplevel.h>

namespace ui::platform {

void ActivateWindow(wxTopLevelWindow& window) {
  GtkWidget* widget = window.GetHandle();
  GdkWindow* native = widget != nullptr ? gtk_widget_get_window(widget) : nullptr;
  if (native == nullptr) {
    window.Raise();
    return;
  }
  // Window managers refuse the focus to a request without a time outside an input event (the
  // toolkit's Raise sends none then): the X server's time now makes it the newest request.
  guint32 time = GDK_CURRENT_TIME;
  if (GDK_IS_X11_WINDOW(native)) time = gdk_x11_get_server_time(native);
  gtk_window_present_with_time(GTK_WINDOW(widget), time);
}

}  // namespace ui::platform
