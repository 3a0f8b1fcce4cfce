#ifndef UI_WEB_CEF_DOWNLOAD_ITEM_H_
#define UI_WEB_CEF_DOWNLOAD_ITEM_H_

#include <cstdint>
#include <memory>
#include <string>

// The cancel handle of one download of a web view. Holders share it; it stays valid after the
// download and its view are gone.
class wxCefDownloadHandle {
 public:
  virtual ~wxCefDownloadHandle() = default;
  // Stops the download; no further update of it is delivered. Does nothing once it has ended.
  virtual void Cancel() = 0;
};

// One progress report of a download of a web view. Plain and copyable: copies share the handle.
struct wxCefDownloadItem {
  // 1, 2, 3, ... in the order the downloads first report, for the whole program.
  uint32_t id = 0;
  // UTF-8 path of the target file.
  std::string full_path;
  // 0 while unknown; at the end the bytes received when the size was never announced.
  int64_t total_bytes = 0;
  int64_t received_bytes = 0;
  // Also set for a download that failed (network, disk, refused name): the record has no
  // failure flag of its own.
  bool is_canceled = false;
  bool is_complete = false;
  // Bytes per second.
  int64_t current_speed = 0;
  // Null when the download cannot be cancelled (it never started).
  std::shared_ptr<wxCefDownloadHandle> callback;
};

#endif  // UI_WEB_CEF_DOWNLOAD_ITEM_H_
