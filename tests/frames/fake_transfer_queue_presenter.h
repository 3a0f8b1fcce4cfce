/*
 * Serves a transfer window from plain public members. A test fills the vectors, sizes and
 * current-file fields directly, the view reads them through the getters, and the view's actions
 * come back as counters the test can compare. Row getters leave their output arguments untouched
 * for a row that is not there. Nothing notifies the view, so a test that changes the data has to
 * make the view read it again.
 */
#ifndef TESTS_FRAMES_FAKE_TRANSFER_QUEUE_PRESENTER_H_
#define TESTS_FRAMES_FAKE_TRANSFER_QUEUE_PRESENTER_H_

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ui/frames/transfer_queue/presenter.h"
#include "ui/web/cef_download_item.h"

namespace frames_testing {

struct history_entry {
  std::string name;
  uint64_t size = 0;
  std::string error;
};

// A transfer-queue presenter whose queues, histories and web downloads the test writes itself.
// The queues may claim more entries than they list (`upload_queue_size`), as a long queue does.
// Actions are counted; the web-download actions change the list as the real presenter does.
class fake_transfer_queue_presenter : public transfer_queue::Presenter {
 public:
  // Empties the list and the claimed size together, since the size is not derived from the list.
  // CancelUploads below counts the call and leaves its queue standing.
  void CancelDownloads() override {
    ++download_cancels;
    download_queue.clear();
    download_queue_size = 0;
  }
  void CancelUploads() override { ++upload_cancels; }
  uint64_t GetUploadedItemsCount() override { return uploaded.size(); }
  void GetUploadedItem(int64_t row, std::string& name, uint64_t& size,
                       std::string& error) override {
    read(uploaded, row, name, size, error);
  }
  uint64_t GetDownloadedItemsCount() override { return downloaded.size(); }
  void GetDownloadedItem(int64_t row, std::string& name, uint64_t& size,
                         std::string& error) override {
    read(downloaded, row, name, size, error);
  }
  void GetUploadQueueItem(uint32_t row, std::string& name, uint64_t& size) override {
    // Counted before the range check, so requests for claimed but unlisted rows count too. A test
    // can tell from it how many rows the view reads from a long queue.
    ++upload_rows_read;
    if (row < upload_queue.size()) std::tie(name, size) = upload_queue[row];
  }
  void GetDownloadQueueItem(uint32_t row, std::string& name, uint64_t& size) override {
    if (row < download_queue.size()) std::tie(name, size) = download_queue[row];
  }
  uint64_t GetUploadQueueSize() override { return upload_queue_size; }
  uint64_t GetDownloadQueueSize() override { return download_queue_size; }
  void OnWebDownload(const wxCefDownloadItem& item) override { web.push_back(item); }
  const wxCefDownloadItem& GetWebDownloadItem(uint32_t row) override {
    static const wxCefDownloadItem empty;
    // Rows run from newest to oldest: with three items, row 0 is web[2] and row 2 is web[0]. The
    // range check must come first, as the unsigned subtraction would wrap for a row past the end.
    // The static `empty` gives the returned reference something lasting to refer to.
    return row < web.size() ? web[web.size() - 1 - row] : empty;
  }
  uint32_t GetWebDownloadCount() override { return static_cast<uint32_t>(web.size()); }
  void ClearUploadHistory() override {
    ++upload_clears;
    uploaded.clear();
  }
  void ClearDownloadHistory() override {
    ++download_clears;
    downloaded.clear();
  }
  void ClearWebDownloadHistory() override {
    ++web_clears;
    web.clear();
  }
  void CancelWebDownloads() override { ++web_cancels; }
  const std::wstring& GetCurrentUploadFile() override { return current_upload; }
  uint64_t GetCurrentUploadQueue() override { return current_upload_queue; }
  const std::wstring& GetCurrentDownloadFile() override { return current_download; }
  uint64_t GetCurrentDownloadQueue() override { return current_download_queue; }

  // Queues `n` uploads "file0" ... with sizes 1024 each.
  void queue_uploads(uint64_t n) {
    // Replaces the earlier queue. queue_uploads(3) lists file0 to file2 and claims 3; raising
    // upload_queue_size afterwards makes the queue claim rows it does not list.
    upload_queue.clear();
    for (uint64_t i = 0; i < n; ++i) upload_queue.emplace_back("file" + std::to_string(i), 1024);
    upload_queue_size = n;
  }

  std::vector<history_entry> uploaded;
  std::vector<history_entry> downloaded;
  std::vector<std::pair<std::string, uint64_t>> upload_queue;
  std::vector<std::pair<std::string, uint64_t>> download_queue;
  // Set apart from the vectors: adding to upload_queue or download_queue directly does not change
  // what the view is told.
  uint64_t upload_queue_size = 0;
  uint64_t download_queue_size = 0;
  std::vector<wxCefDownloadItem> web;
  std::wstring current_upload;
  uint64_t current_upload_queue = 0;
  std::wstring current_download;
  uint64_t current_download_queue = 0;

  int download_cancels = 0;
  int upload_cancels = 0;
  int upload_clears = 0;
  int download_clears = 0;
  int web_clears = 0;
  int web_cancels = 0;
  int upload_rows_read = 0;

 private:
  static void read(const std::vector<history_entry>& history, int64_t row, std::string& name,
                   uint64_t& size, std::string& error) {
    // The row is signed, so a negative one is refused before the cast to an unsigned type. The
    // caller's values then stay as they were.
    if (row < 0 || static_cast<size_t>(row) >= history.size()) return;
    name = history[row].name;
    size = history[row].size;
    error = history[row].error;
  }
};

}  // namespace frames_testing

#endif  // TESTS_FRAMES_FAKE_TRANSFER_QUEUE_PRESENTER_H_
