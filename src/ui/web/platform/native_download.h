/*
 * State shared by the signal handlers and the stall timer of one running download: handlers
 * refresh the time of the last sign, the timer compares it with the view's timeout.
 */
#ifndef UI_WEB_PLATFORM_NATIVE_DOWNLOAD_H_
#define UI_WEB_PLATFORM_NATIVE_DOWNLOAD_H_

// Internal to the WebKitGTK layer: what a native view keeps of one running download.

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "ui/web/platform/web_engine.h"

namespace ui::web::platform {

struct NativeView::Download {
  Download(NativeView& owner, uint64_t key, WebKitDownload* download)
      : owner(owner),
        key(key),
        download(WEBKIT_DOWNLOAD(g_object_ref(download))),
        control(std::make_shared<DownloadControl>(download)),
        last_sign(g_get_monotonic_time()) {}

  // Handlers and timer hold a raw pointer to this object, so both go before it does. The timer's
  // own callback zeroes `watchdog` before ending the download, which keeps a finished source from
  // being removed twice.
  ~Download() {
    g_signal_handlers_disconnect_by_data(download, this);
    if (watchdog != 0) g_source_remove(watchdog);
    g_object_unref(download);
  }

  void Touch() { last_sign = g_get_monotonic_time(); }

  NativeView& owner;
  const uint64_t key;
  WebKitDownload* const download;
  const std::shared_ptr<DownloadControl> control;
  std::string path;
  bool failed = false;
  std::string error;
  gint64 last_sign;  // microseconds, monotonic
  guint watchdog = 0;
};

}  // namespace ui::web::platform

#endif  // UI_WEB_PLATFORM_NATIVE_DOWNLOAD_H_
