#ifndef UI_FRAMES_TRANSFER_QUEUE_QUEUE_DATA_MODEL_H_
#define UI_FRAMES_TRANSFER_QUEUE_QUEUE_DATA_MODEL_H_

#include <cstdint>

#include "ui/frames/transfer_queue/presenter.h"
#include "ui/recycle_model.h"

// The rows of the transfer-queue window's five lists, read from the presenter and shown in
// ProgressPanel rows (each with its separator line). A row the presenter cannot fill shows
// empty texts and a size of 0. GUI thread.
class QueueDataModel : public ui::RecycleModel {
 public:
  explicit QueueDataModel(transfer_queue::Presenter& presenter) : presenter_(presenter) {}

  wxPanel* CreatePanel(wxWindow* parent) override;

 protected:
  transfer_queue::Presenter& presenter_;
};

// Finished uploads, newest first; failed ones with their error.
class UploadHistoryDataModel : public QueueDataModel {
 public:
  using QueueDataModel::QueueDataModel;
  unsigned GetCount() override;
  // Rows count from the newest entry as of the last GetCount.
  void SetDataForRow(unsigned row, wxPanel* panel) override;

 private:
  uint64_t count_ = 0;
};

class DownloadHistoryDataModel : public QueueDataModel {
 public:
  using QueueDataModel::QueueDataModel;
  unsigned GetCount() override;
  void SetDataForRow(unsigned row, wxPanel* panel) override;

 private:
  uint64_t count_ = 0;
};

// The queues in queue order, at most their first kMaxRows entries.
class UploadQueueDataModel : public QueueDataModel {
 public:
  static constexpr unsigned kMaxRows = 1000;
  using QueueDataModel::QueueDataModel;
  unsigned GetCount() override;
  void SetDataForRow(unsigned row, wxPanel* panel) override;
};

class DownloadQueueDataModel : public QueueDataModel {
 public:
  using QueueDataModel::QueueDataModel;
  unsigned GetCount() override;
  void SetDataForRow(unsigned row, wxPanel* panel) override;
};

// The web view's downloads, newest first, by their full target path: finished, cancelled (or
// failed), or running with their progress.
class WebDownloadDataModel : public QueueDataModel {
 public:
  using QueueDataModel::QueueDataModel;
  unsigned GetCount() override;
  void SetDataForRow(unsigned row, wxPanel* panel) override;
};

#endif  // UI_FRAMES_TRANSFER_QUEUE_QUEUE_DATA_MODEL_H_
