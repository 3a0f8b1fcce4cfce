#include "testing/gui/desktop.h"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <wx/toplevel.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "testing/gui/pump.h"

extern char** environ;

namespace testing_support {
namespace {

// What a fixed command prints; the commands here take no outside input.
std::string output_of(const std::string& command) {
  std::string text;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) text += buffer;
    ::pclose(pipe);
  }
  return text;
}

std::vector<unsigned long> root_windows(const char* property) {
  std::vector<unsigned long> windows;
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  Atom atom = XInternAtom(display, property, False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, 4096, False, XA_WINDOW,
                         &type, &format, &count, &left, &data) == Success &&
      data != nullptr) {
    const auto* ids = reinterpret_cast<const unsigned long*>(data);
    windows.assign(ids, ids + count);
    XFree(data);
  }
  return windows;
}

}  // namespace

child_process::child_process(const std::vector<std::string>& args) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& arg : copy) argv.push_back(arg.data());
  argv.push_back(nullptr);
  if (::posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
}

child_process::~child_process() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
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
  ready_ = pump_until([] { return std::system("wmctrl -m >/dev/null 2>&1") == 0; },
                      std::chrono::seconds(20));
}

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
  return std::system(("wmctrl -F -c '" + title + "' >/dev/null 2>&1").c_str()) == 0;
}

bool has_window_titled(const std::string& title) {
  std::istringstream lines(output_of("wmctrl -l 2>/dev/null"));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() >= title.size() &&
        line.compare(line.size() - title.size(), title.size(), title) == 0) {
      return true;
    }
  }
  return false;
}

wxImage capture_screen(const wxRect& area) {
  wxImage image(area.width, area.height);
  GdkPixbuf* pixels = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), area.x, area.y,
                                                 area.width, area.height);
  if (pixels == nullptr) return image;
  const int stride = gdk_pixbuf_get_rowstride(pixels);
  const int channels = gdk_pixbuf_get_n_channels(pixels);
  const guchar* data = gdk_pixbuf_get_pixels(pixels);
  for (int y = 0; y < area.height; ++y) {
    for (int x = 0; x < area.width; ++x) {
      const guchar* p = data + y * stride + x * channels;
      image.SetRGB(x, y, p[0], p[1], p[2]);
    }
  }
  g_object_unref(pixels);
  return image;
}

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
