/*
 * Decides which tray the icon can use by asking the session bus first and the display second. A
 * missing bus, a failed call or an answer of the wrong type counts as no StatusNotifier host, so
 * detection falls through to XEmbed and then to no tray instead of reporting an error.
 */
#include "app/platform/tray_route.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <wx/taskbar.h>

#include <cstdlib>
#include <string>

namespace {

constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
constexpr int kCallTimeoutMs = 1000;

// GIO would otherwise try to start a bus through dbus-launch when no address is known.
bool SessionBusKnown() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && address[0] != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Only an absolute path is accepted: /run/user/1000 leads to a check of /run/user/1000/bus,
  // which must exist and be a socket.
  if (runtime == nullptr || runtime[0] != '/') return false;
  struct stat info;
  const std::string socket = std::string(runtime) + "/bus";
  return ::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace

bool HasStatusNotifierHost() {
  if (!SessionBusKnown()) return false;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return false;
  }
  // Blocks the calling thread for at most kCallTimeoutMs. With NO_AUTO_START a watcher that is not
  // running gives an error rather than being launched.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    g_clear_error(&error);
    return false;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  // The type is tested first because g_variant_get_boolean requires a boolean.
  const bool registered =
      g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return registered;
}

TrayRoute DetectTrayRoute() {
  if (HasStatusNotifierHost()) return TrayRoute::kStatusNotifier;
  if (wxTaskBarIcon::IsAvailable()) return TrayRoute::kXEmbed;
  return TrayRoute::kNone;
}

const char* TrayRouteName(TrayRoute route) {
  switch (route) {
    case TrayRoute::kStatusNotifier:
      return "StatusNotifier";
    case TrayRoute::kXEmbed:
      return "XEmbed";
    case TrayRoute::kNone:
      break;
  }
  return "none";
}
