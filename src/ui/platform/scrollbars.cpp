#include "ui/platform/scrollbars.h"

#include <gtk/gtk.h>
#include <wx/window.h>

namespace ui::platform {

void KeepScrollbarsBeside(wxWindow& scrolled) {
  // A window made with scroll bar styles is a GtkScrolledWindow around its client area.
  GtkWidget* widget = scrolled.GetHandle();
  if (widget == nullptr || !GTK_IS_SCROLLED_WINDOW(widget)) return;
  gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(widget), FALSE);
}

}  // namespace ui::platform
