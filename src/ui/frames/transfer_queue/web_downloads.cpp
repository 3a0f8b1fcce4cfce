/*
 * Keeps the web view's downloads in the order of their first reports and reads them back from the
 * end. Update and Clear work together through the id base: Clear raises it, and Update then drops
 * reports below it.
 */
#include "ui/frames/transfer_queue/web_downloads.h"

#include <algorithm>

bool WebDownloads::Update(const wxCefDownloadItem& item) {
  if (item.id < id_base_) return false;
  // Newest first: reports mostly concern the latest downloads.
  auto found = std::find_if(records_.rbegin(), records_.rend(),
                            [&item](const wxCefDownloadItem& r) { return r.id == item.id; });
  if (found == records_.rend()) {
    records_.push_back(item);
    return true;
  }
  found->received_bytes = item.received_bytes;
  found->total_bytes = item.total_bytes;
  found->is_canceled = item.is_canceled;
  found->is_complete = item.is_complete;
  found->current_speed = item.current_speed;
  if (!item.full_path.empty()) found->full_path = item.full_path;
  return true;
}

const wxCefDownloadItem& WebDownloads::NewestFirst(uint32_t row) const {
  static const wxCefDownloadItem* const kEmpty = new wxCefDownloadItem();
  if (row >= records_.size()) return *kEmpty;
  // With three records, row 0 reads index 2 and row 2 reads index 0.
  return records_[records_.size() - 1 - row];
}

void WebDownloads::CancelRunning() {
  for (wxCefDownloadItem& record : records_) {
    if (record.is_canceled || record.is_complete || !record.callback) continue;
    record.callback->Cancel();
    record.is_canceled = true;
    record.is_complete = true;
  }
}

void WebDownloads::Clear() {
  // The next download's id is one past the newest cleared one, whatever order they reported in.
  uint32_t next = id_base_ + Count();
  // Base 1 with records 5 and 3 starts at 3 and rises to 6, so later reports for ids up to 5 are
  // dropped.
  for (const wxCefDownloadItem& record : records_) next = std::max(next, record.id + 1);
  id_base_ = next;
  records_.clear();
}
