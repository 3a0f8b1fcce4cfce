#ifndef UI_FRAMES_TRANSFER_QUEUE_PRESENTER_H_
#define UI_FRAMES_TRANSFER_QUEUE_PRESENTER_H_

#include <cstdint>
#include <string>

struct wxCefDownloadItem;

namespace transfer_queue {

// What the transfer-queue window and its lists ask for, and the user's actions there. Called
// on the GUI thread only. Texts are UTF-8; out-parameters are left as they are when there is
// no such row.
class Presenter {
 public:
  virtual ~Presenter() {}

  // Empty the queue and stop the running transfer.
  virtual void CancelDownloads() = 0;
  virtual void CancelUploads() = 0;

  // Histories: row 0 is the oldest kept entry.
  virtual uint64_t GetUploadedItemsCount() = 0;
  virtual void GetUploadedItem(int64_t row, std::string& name, uint64_t& size,
                               std::string& error) = 0;
  virtual uint64_t GetDownloadedItemsCount() = 0;
  virtual void GetDownloadedItem(int64_t row, std::string& name, uint64_t& size,
                                 std::string& error) = 0;

  // Queues, in queue order: the file's name without folder and its size.
  virtual void GetUploadQueueItem(uint32_t row, std::string& name, uint64_t& size) = 0;
  virtual void GetDownloadQueueItem(uint32_t row, std::string& name, uint64_t& size) = 0;
  virtual uint64_t GetUploadQueueSize() = 0;
  virtual uint64_t GetDownloadQueueSize() = 0;

  // Every report of a download of the web view.
  virtual void OnWebDownload(const wxCefDownloadItem& item) = 0;
  // Row 0 is the newest; past the end, an empty record with id 0.
  virtual const wxCefDownloadItem& GetWebDownloadItem(uint32_t row) = 0;
  virtual uint32_t GetWebDownloadCount() = 0;

  virtual void ClearUploadHistory() = 0;
  virtual void ClearDownloadHistory() = 0;
  // Cancels the running web downloads, then forgets them all.
  virtual void ClearWebDownloadHistory() = 0;
  virtual void CancelWebDownloads() = 0;

  // The transfers running now, as last reported; a count is meaningful only while its name
  // is not empty.
  virtual const std::wstring& GetCurrentUploadFile() = 0;
  virtual uint64_t GetCurrentUploadQueue() = 0;
  virtual const std::wstring& GetCurrentDownloadFile() = 0;
  virtual uint64_t GetCurrentDownloadQueue() = 0;
};

}  // namespace transfer_queue

#endif  // UI_FRAMES_TRANSFER_QUEUE_PRESENTER_H_
