#ifndef UI_FRAMES_TRANSFER_QUEUE_VIEW_H_
#define UI_FRAMES_TRANSFER_QUEUE_VIEW_H_

#include <cstdint>
#include <string>

namespace transfer_queue {

// The transfer-queue window as its presenter sees it. Called on the GUI thread only. Names are
// UTF-16 code units, one per element, as the services report them.
class View {
 public:
  virtual ~View() {}

  // An upload began: the file's name without folder, and the files in the upload queue.
  virtual void OnFileUpload(std::wstring name, uint64_t queued) = 0;
  // The upload worker has finished its queue.
  virtual void OnUploadComplete() = 0;
  virtual void OnFileUploadProgress(uint64_t done, uint64_t total) = 0;
  virtual void OnFileDownload(std::wstring name, uint64_t queued) = 0;
  virtual void OnFileDownloadProgress(uint64_t done, uint64_t total) = 0;
  // The list of the web view's downloads changed.
  virtual void OnWebDownload() = 0;
  virtual void OnDownloadComplete() = 0;
  // For other windows: the presenter never calls these two.
  virtual void ShowUploadTab() = 0;
  virtual void ShowDownloadTab() = 0;
  // A transfer worker went idle.
  virtual void OnIdle() = 0;
  // A cache refresh or backup scan is running, or no longer.
  virtual void ShowScanningLoader(bool show) = 0;
  virtual void OnUploadQueueUpdate(uint64_t queued) = 0;
  virtual void OnDownloadQueueUpdate(uint64_t queued) = 0;
  // The file the backup scan is checking, and its size in bytes.
  virtual void SetCurrentScanningItem(const std::wstring& name, uint64_t size) = 0;
};

}  // namespace transfer_queue

#endif  // UI_FRAMES_TRANSFER_QUEUE_VIEW_H_
