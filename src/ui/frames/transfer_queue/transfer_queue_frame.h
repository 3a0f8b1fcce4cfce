#ifndef UI_FRAMES_TRANSFER_QUEUE_TRANSFER_QUEUE_FRAME_H_
#define UI_FRAMES_TRANSFER_QUEUE_TRANSFER_QUEUE_FRAME_H_

#include <wx/frame.h>
#include <wx/timer.h>

#include <cstdint>
#include <string>

#include "notification_manager.h"
#include "ui/frames/transfer_queue/presenter.h"
#include "ui/frames/transfer_queue/queue_data_model.h"
#include "ui/frames/transfer_queue/view.h"

class AdvancedButton;
class ImagePanel;
class ProgressPanel;
class wxCommandEvent;
class wxPanel;
class wxSizeEvent;
class wxStaticText;
class wxTimerEvent;

namespace ui {
class AnimatedStatusText;
class RecyclePanel;
}  // namespace ui

// The window that shows what the transfer service is doing: an Uploads and a Downloads page,
// each with the file moving now and its progress, the number of queued files and the queue or
// the history; the Downloads page also lists the web view's downloads. Above them, while a
// refresh or backup scan runs, a scanning indicator and the file being checked.
//
// The presenter's calls may come thousands of times a second. Which controls are shown
// changes at once; texts, rows, lists and the layout follow on a timer, at most every
// kUpdateInterval, so the GUI thread's cost does not grow with the rate of the reports or the
// length of the queues. Built hidden; the application shows it and attaches it to the
// presenter. GUI thread only.
class TransferQueueFrame : public wxFrame, public transfer_queue::View {
 public:
  static constexpr int kUpdateInterval = 100;  // ms

  // The child windows, for tests and pictures.
  struct Parts {
    AdvancedButton* upload_tab = nullptr;
    AdvancedButton* download_tab = nullptr;
    AdvancedButton* upload_show_complete = nullptr;
    AdvancedButton* upload_queue_link = nullptr;
    AdvancedButton* download_show_complete = nullptr;
    AdvancedButton* download_queue_link = nullptr;
    AdvancedButton* upload_clear = nullptr;
    AdvancedButton* download_clear = nullptr;
    AdvancedButton* download_cancel = nullptr;
    AdvancedButton* web_downloads_link = nullptr;
    AdvancedButton* web_cancel = nullptr;
    AdvancedButton* web_clear = nullptr;
    ui::RecyclePanel* upload_queue_list = nullptr;
    ui::RecyclePanel* upload_history_list = nullptr;
    ui::RecyclePanel* download_queue_list = nullptr;
    ui::RecyclePanel* download_history_list = nullptr;
    ui::RecyclePanel* web_download_list = nullptr;
    wxStaticText* upload_count = nullptr;
    wxStaticText* download_count = nullptr;
    ImagePanel* upload_empty = nullptr;
    ImagePanel* download_empty = nullptr;
    wxPanel* upload_page = nullptr;
    wxPanel* download_page = nullptr;
    ProgressPanel* current_download = nullptr;
    ProgressPanel* current_upload = nullptr;
    ui::AnimatedStatusText* scanning = nullptr;
    wxStaticText* checking = nullptr;
  };

  // Shows the transfers the presenter reports running at once.
  explicit TransferQueueFrame(transfer_queue::Presenter& presenter);
  ~TransferQueueFrame() override;

  // transfer_queue::View
  void OnFileUpload(std::wstring name, uint64_t queued) override;
  void OnUploadComplete() override;
  void OnFileUploadProgress(uint64_t done, uint64_t total) override;
  void OnFileDownload(std::wstring name, uint64_t queued) override;
  void OnFileDownloadProgress(uint64_t done, uint64_t total) override;
  void OnWebDownload() override;
  void OnDownloadComplete() override;
  void ShowUploadTab() override;
  void ShowDownloadTab() override;
  void OnIdle() override;
  void ShowScanningLoader(bool show) override;
  void OnUploadQueueUpdate(uint64_t queued) override;
  void OnDownloadQueueUpdate(uint64_t queued) override;
  void SetCurrentScanningItem(const std::wstring& name, uint64_t size) override;

  const Parts& GetParts() const { return parts_; }
  // Applies what is waiting for the timer now.
  void UpdateNow();

 private:
  // What waits for the next update.
  enum Pending : unsigned {
    kLayout = 1u << 0,
    kRepaint = 1u << 1,
    kUploadQueueRows = 1u << 2,
    kUploadHistoryRows = 1u << 3,
    kDownloadQueueRows = 1u << 4,
    kDownloadHistoryRows = 1u << 5,
    kWebRows = 1u << 6,
    kUploadShowComplete = 1u << 7,
    kDownloadShowComplete = 1u << 8,
    kTexts = 1u << 9,
  };
  // A current-transfer row's next look: a new file, then its progress.
  struct RowUpdate {
    bool new_file = false;
    std::wstring name;
    bool progress = false;
    int value = 0;
    wxString status;
  };
  // One page's side of a transfer: what OnFileUpload and OnFileDownload share.
  struct Side {
    ProgressPanel* row;
    ui::RecyclePanel* history_list;
    ui::RecyclePanel* queue_list;
    ImagePanel* empty;
    wxStaticText* count;
    unsigned history_rows;
    unsigned queue_rows;
    unsigned show_complete;
    RowUpdate* row_update;
    // The number the count text shows; 0 empties it.
    uint64_t* count_value;
  };

  void BuildTabs();
  void BuildUploadPage();
  void BuildDownloadPage();
  void BuildLayout();
  AdvancedButton* MakeTab(const wxString& label);
  AdvancedButton* MakeLink(wxPanel* page);
  void Relabel();
  // Widens the minimum, and the window, to what the shown rows need.
  void FitMinimumToRows();
  void BindHandlers();

  Side UploadSide();
  Side DownloadSide();
  void OnFileStarted(const Side& side, const std::wstring& name, uint64_t queued);
  void SetCountText(const Side& side, uint64_t queued);

  // The views of the pages.
  void ShowUploadQueueView();
  void ShowUploadHistoryView();
  void ShowDownloadQueueView();
  void ShowDownloadHistoryView();
  void ShowWebDownloadView();

  void OnUploadsTab(wxCommandEvent& event);
  void OnDownloadsTab(wxCommandEvent& event);
  void OnUploadShowComplete(wxCommandEvent& event);
  void OnUploadQueueLink(wxCommandEvent& event);
  void OnDownloadShowComplete(wxCommandEvent& event);
  void OnDownloadQueueLink(wxCommandEvent& event);
  void OnWebDownloadsLink(wxCommandEvent& event);
  void OnUploadClear(wxCommandEvent& event);
  void OnDownloadClear(wxCommandEvent& event);
  void OnDownloadCancel(wxCommandEvent& event);
  void OnWebCancel(wxCommandEvent& event);
  void OnWebClear(wxCommandEvent& event);
  void OnSize(wxSizeEvent& event);

  // Shows or hides `window`, noting a change for the next update's layout.
  void Reveal(wxWindow* window, bool shown);
  // Marks `what` for the next update, which the timer brings.
  void Schedule(unsigned what);
  // Marks `what` and updates at once: for the user's own clicks.
  void Apply(unsigned what);
  void OnUpdateTimer(wxTimerEvent& event);
  static void ApplyRow(ProgressPanel* row, RowUpdate& update);

  transfer_queue::Presenter& presenter_;
  Parts parts_;
  UploadHistoryDataModel upload_history_model_;
  UploadQueueDataModel upload_queue_model_;
  DownloadHistoryDataModel download_history_model_;
  DownloadQueueDataModel download_queue_model_;
  WebDownloadDataModel web_download_model_;
  qor::notification_manager notifications_;
  wxFont link_font_;

  unsigned pending_ = 0;
  bool shown_changed_ = false;
  RowUpdate upload_row_;
  RowUpdate download_row_;
  uint64_t upload_count_value_ = 0;
  uint64_t download_count_value_ = 0;
  std::wstring checking_name_;
  uint64_t checking_size_ = 0;
  wxTimer update_timer_;
};

#endif  // UI_FRAMES_TRANSFER_QUEUE_TRANSFER_QUEUE_FRAME_H_
