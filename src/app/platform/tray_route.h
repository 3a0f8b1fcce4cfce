#ifndef APP_PLATFORM_TRAY_ROUTE_H_
#define APP_PLATFORM_TRAY_ROUTE_H_

// Which kind of tray the desktop session offers. Desktops that show StatusNotifier items
// (through a watcher on the session bus) often have no XEmbed tray, and the reverse.
enum class TrayRoute {
  // A StatusNotifier host is registered with the watcher on the session bus: the icon is an
  // application indicator.
  kStatusNotifier,
  // An XEmbed system tray is on the display: the toolkit's status icon.
  kXEmbed,
  // No tray shows an icon; the program must be reached through its windows.
  kNone,
};

// Asks the session bus (only when a session bus address is known, never starting one) and then
// the display. GUI thread, after the toolkit has started.
TrayRoute DetectTrayRoute();

// The StatusNotifier part of the check alone: whether a host is registered with the watcher on
// the session bus named by DBUS_SESSION_BUS_ADDRESS (or $XDG_RUNTIME_DIR/bus).
bool HasStatusNotifierHost();

const char* TrayRouteName(TrayRoute route);

#endif  // APP_PLATFORM_TRAY_ROUTE_H_
