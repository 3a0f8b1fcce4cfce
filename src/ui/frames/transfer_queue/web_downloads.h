#ifndef UI_FRAMES_TRANSFER_QUEUE_WEB_DOWNLOADS_H_
#define UI_FRAMES_TRANSFER_QUEUE_WEB_DOWNLOADS_H_

#include <cstdint>
#include <vector>

#include "ui/web/cef_download_item.h"

// The downloads of the web view as the transfer-queue window lists them: one record per
// download, appended at its first report, found again by its id. A clear forgets every record
// and raises the id base past them, so a late report of a cleared download is ignored instead
// of coming back as a record of its own. GUI thread.
class WebDownloads {
 public:
  // Takes in a report; false when it was ignored. A report without a path keeps the record's.
  bool Update(const wxCefDownloadItem& item);
  // Row 0 is the newest record; past the end, an empty record with id 0.
  const wxCefDownloadItem& NewestFirst(uint32_t row) const;
  uint32_t Count() const { return static_cast<uint32_t>(records_.size()); }
  // Cancels each running download that has a handle and marks it cancelled and complete.
  void CancelRunning();
  // Forgets every record; the ids given so far count as cleared.
  void Clear();
  // Ids below it belong to cleared downloads.
  uint32_t IdBase() const { return id_base_; }

 private:
  std::vector<wxCefDownloadItem> records_;
  uint32_t id_base_ = 1;
};

#endif  // UI_FRAMES_TRANSFER_QUEUE_WEB_DOWNLOADS_H_
