/*
 * Turns the presenter's histories, queues and web downloads into rows for recycling lists. A list
 * asks a model for its count and then has a ProgressPanel filled for one row at a time; the shared
 * templates fetch the values through a small callback and convert the texts. The history models
 * also remember the last count, because they number their rows from the other end than the
 * presenter does.
 */
#include "ui/frames/transfer_queue/queue_data_model.h"

#include <wx/intl.h>

#include <algorithm>
#include <limits>
#include <string>

#include "ui/frames/transfer_queue/transfer_texts.h"
#include "ui/progress_panel.h"
#include "ui/text.h"
#include "ui/web/cef_download_item.h"

namespace {

using transfer_queue::ProgressText;
using transfer_queue::ProgressValue;
using transfer_queue::SizeText;

// The minimum is taken in 64 bits, before the cast: a queue of 2,500 files gives 1,000 rows.
unsigned Capped(uint64_t count) {
  return static_cast<unsigned>(std::min<uint64_t>(count, UploadQueueDataModel::kMaxRows));
}

// A plain cast would wrap, and a history of 2^32 entries would come out as 0 rows.
unsigned Narrowed(uint64_t count) {
  return static_cast<unsigned>(std::min<uint64_t>(count, std::numeric_limits<unsigned>::max()));
}

// A finished transfer of a history, row 0 being the newest of `count` entries.
template <typename Read>
void ShowHistoryRow(uint64_t count, unsigned row, wxPanel* panel, Read read) {
  auto* progress = dynamic_cast<ProgressPanel*>(panel);
  // A row at or past the count would make the subtraction below wrap, so the panel is left as it
  // was.
  if (progress == nullptr || row >= count) return;
  std::string name;
  uint64_t size = 0;
  std::string error;
  // The presenter counts from the oldest entry, the list from the newest: with 5 entries, row 0
  // reads index 4 and row 4 reads index 0.
  read(static_cast<int64_t>(count - row - 1), name, size, error);
  progress->SetCompletedFile(ui::FromUtf8Lossy(name), SizeText(size), ui::FromUtf8Lossy(error));
}

template <typename Read>
void ShowQueueRow(unsigned row, wxPanel* panel, Read read) {
  auto* progress = dynamic_cast<ProgressPanel*>(panel);
  if (progress == nullptr) return;
  // These defaults are what the row shows when the presenter has no such entry and leaves them
  // untouched.
  std::string name;
  uint64_t size = 0;
  read(static_cast<uint32_t>(row), name, size);
  progress->SetNewFile(ui::FromUtf8Lossy(name), SizeText(size), false);
}

uint64_t NonNegative(int64_t bytes) { return bytes < 0 ? 0 : static_cast<uint64_t>(bytes); }

}  // namespace

wxPanel* QueueDataModel::CreatePanel(wxWindow* parent) { return new ProgressPanel(parent, true); }

unsigned UploadHistoryDataModel::GetCount() {
  // Kept for SetDataForRow, so that the rows filled after this call are numbered against the same
  // count.
  count_ = presenter_.GetUploadedItemsCount();
  return Narrowed(count_);
}

void UploadHistoryDataModel::SetDataForRow(unsigned row, wxPanel* panel) {
  ShowHistoryRow(count_, row, panel,
                 [this](int64_t index, std::string& name, uint64_t& size, std::string& error) {
                   presenter_.GetUploadedItem(index, name, size, error);
                 });
}

unsigned DownloadHistoryDataModel::GetCount() {
  count_ = presenter_.GetDownloadedItemsCount();
  return Narrowed(count_);
}

void DownloadHistoryDataModel::SetDataForRow(unsigned row, wxPanel* panel) {
  ShowHistoryRow(count_, row, panel,
                 [this](int64_t index, std::string& name, uint64_t& size, std::string& error) {
                   presenter_.GetDownloadedItem(index, name, size, error);
                 });
}

unsigned UploadQueueDataModel::GetCount() { return Capped(presenter_.GetUploadQueueSize()); }

void UploadQueueDataModel::SetDataForRow(unsigned row, wxPanel* panel) {
  ShowQueueRow(row, panel, [this](uint32_t index, std::string& name, uint64_t& size) {
    presenter_.GetUploadQueueItem(index, name, size);
  });
}

unsigned DownloadQueueDataModel::GetCount() { return Capped(presenter_.GetDownloadQueueSize()); }

void DownloadQueueDataModel::SetDataForRow(unsigned row, wxPanel* panel) {
  ShowQueueRow(row, panel, [this](uint32_t index, std::string& name, uint64_t& size) {
    presenter_.GetDownloadQueueItem(index, name, size);
  });
}

unsigned WebDownloadDataModel::GetCount() { return presenter_.GetWebDownloadCount(); }

void WebDownloadDataModel::SetDataForRow(unsigned row, wxPanel* panel) {
  auto* progress = dynamic_cast<ProgressPanel*>(panel);
  if (progress == nullptr) return;
  // A copy: the record may go while the row is filled.
  const wxCefDownloadItem item = presenter_.GetWebDownloadItem(row);
  const wxString path = ui::FromUtf8Lossy(item.full_path);
  // A size the engine does not know is 0, never a negative count read as a huge one.
  const uint64_t total = NonNegative(item.total_bytes);
  const uint64_t received = NonNegative(item.received_bytes);
  // A finished or cancelled download has no progress to show. The error text is empty for a
  // complete one, and a record with both flags set shows as cancelled.
  if (item.is_complete || item.is_canceled) {
    progress->SetCompletedFile(path, SizeText(total),
                               item.is_canceled ? wxGetTranslation("Canceled") : wxString());
    return;
  }
  progress->SetProgress(path, ProgressText(received, total), ProgressValue(received, total));
}
