/*
 * Lets GUI tests work with the real X desktop: it starts helper processes and a window manager,
 * reads window properties, and captures and compares the screen. The questions about active,
 * stacked and titled windows go through `root_windows`, which reads lists that the window manager
 * keeps on the root window. They therefore need a running manager, and `window_manager` waits
 * until one answers.
 */
#include "testing/gui/desktop.h"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <wx/toplevel.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "testing/gui/pump.h"

extern char** environ;

namespace testing_support {
namespace {

Display* x_display() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

// A property of an X window as raw items of `type`; empty when it has none.
std::vector<unsigned char> property_of(unsigned long window, const char* name, Atom type,
                                       int* item_size) {
  std::vector<unsigned char> bytes;
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  // A window may go between the listing and the read: no error then, only no property.
  GdkDisplay* gdk = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk);
  // The length counts 32-bit units, so at most 16384 bytes are read and a longer value is cut off
  // there.
  const int status =
      XGetWindowProperty(x_display(), window, XInternAtom(x_display(), name, False), 0, 4096, False,
                         type, &actual, &format, &count, &left, &data);
  gdk_x11_display_error_trap_pop_ignored(gdk);
  if (status == Success && data != nullptr) {
    // Xlib hands 32-bit items as longs.
    *item_size = format == 32 ? static_cast<int>(sizeof(long)) : format / 8;
    // With 8-byte longs, three 32-bit items arrive as 24 bytes, not 12.
    bytes.assign(data, data + count * static_cast<unsigned long>(*item_size));
  }
  if (data != nullptr) XFree(data);
  return bytes;
}

std::vector<unsigned long> root_windows(const char* property) {
  int size = 0;
  const std::vector<unsigned char> bytes =
      property_of(DefaultRootWindow(x_display()), property, XA_WINDOW, &size);
  // The items are already longs in memory, so 24 bytes become three ids with 8-byte longs.
  std::vector<unsigned long> windows(bytes.size() / sizeof(unsigned long));
  if (!windows.empty()) std::memcpy(windows.data(), bytes.data(), bytes.size());
  return windows;
}

}  // namespace

child_process::child_process(const std::vector<std::string>& args) {
  // posix_spawnp wants writable strings. The pointers lead into this copy, so it must not change
  // before the call.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& arg : copy) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Failure comes back as a non-zero return value; -1 then tells the destructor that there is no
  // child.
  if (::posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
}

child_process::~child_process() {
  // This guard matters: kill with 0 or a negative id signals whole groups of processes instead of
  // one.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // waitpid gives 0 while the child still runs. Any other result ends the loop, with the child
  // reaped, so no zombie is left. After five seconds it is killed outright and reaped with a
  // blocking wait.
  while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

window_manager::window_manager() : process_({"openbox", "--sm-disable"}) {
  if (!process_.started()) return;
  // A started process is not yet a working manager, so this polls until wmctrl can reach one.
  ready_ = pump_until([] { return std::system("wmctrl -m >/dev/null 2>&1") == 0; },
                      std::chrono::seconds(20));
}

// Gives 0 until the window has been realised, as it has no X window before that.
unsigned long x_window(const wxTopLevelWindow& window) {
  GtkWidget* widget = window.GetHandle();
  GdkWindow* gdk = widget != nullptr ? gtk_widget_get_window(widget) : nullptr;
  return gdk != nullptr ? GDK_WINDOW_XID(gdk) : 0;
}

unsigned long active_x_window() {
  const std::vector<unsigned long> active = root_windows("_NET_ACTIVE_WINDOW");
  return active.empty() ? 0 : active.front();
}

std::vector<unsigned long> stacking_order() { return root_windows("_NET_CLIENT_LIST_STACKING"); }

// The list runs from bottom to top, so the last match wins: for a stack of 5, 7, 9 and the wanted
// ids 7 and 5, the result is 7. It is 0 when none is listed.
unsigned long topmost_of(const std::vector<unsigned long>& windows) {
  unsigned long top = 0;
  for (unsigned long id : stacking_order()) {
    for (unsigned long wanted : windows) {
      if (id == wanted) top = id;
    }
  }
  return top;
}

bool close_by_title(const std::string& title) {
  // `-F` asks for an exact title. Success means the request was sent; the window may take a moment
  // to close.
  return std::system(("wmctrl -F -c '" + title + "' >/dev/null 2>&1").c_str()) == 0;
}

bool has_window_titled(const std::string& title) {
  const Atom utf8 = XInternAtom(x_display(), "UTF8_STRING", False);
  for (unsigned long window : root_windows("_NET_CLIENT_LIST")) {
    int size = 0;
    std::vector<unsigned char> name = property_of(window, "_NET_WM_NAME", utf8, &size);
    // Falls back to the older property for windows that set no UTF-8 name.
    if (name.empty()) name = property_of(window, "WM_NAME", XA_STRING, &size);
    if (std::string(name.begin(), name.end()) == title) return true;
  }
  return false;
}

wxImage capture_screen(const wxRect& area) {
  wxImage image(area.width, area.height);
  GdkPixbuf* pixels = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), area.x, area.y,
                                                 area.width, area.height);
  // The image is still all black here, which is what a failed capture returns.
  if (pixels == nullptr) return image;
  const int stride = gdk_pixbuf_get_rowstride(pixels);
  const int channels = gdk_pixbuf_get_n_channels(pixels);
  const guchar* data = gdk_pixbuf_get_pixels(pixels);
  for (int y = 0; y < area.height; ++y) {
    for (int x = 0; x < area.width; ++x) {
      // Rows may be padded, so each one is found by the stride and not by width times channels. A
      // fourth channel is skipped.
      const guchar* p = data + y * stride + x * channels;
      image.SetRGB(x, y, p[0], p[1], p[2]);
    }
  }
  g_object_unref(pixels);
  return image;
}

// Returns -1 for different sizes, so callers can tell that from 0 differences. A pixel counts
// once, however many channels differ: with a tolerance of 2, 10 against 12 passes and 10 against
// 13 counts.
long differing_pixels(const wxImage& a, const wxImage& b, int tolerance) {
  if (a.GetSize() != b.GetSize()) return -1;
  long count = 0;
  const unsigned char* p = a.GetData();
  const unsigned char* q = b.GetData();
  const long pixels = static_cast<long>(a.GetWidth()) * a.GetHeight();
  for (long i = 0; i < pixels; ++i, p += 3, q += 3) {
    if (std::abs(p[0] - q[0]) > tolerance || std::abs(p[1] - q[1]) > tolerance ||
        std::abs(p[2] - q[2]) > tolerance) {
      ++count;
    }
  }
  return count;
}

}  // namespace testing_support
