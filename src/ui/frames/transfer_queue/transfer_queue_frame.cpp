/*
 * Shows the running transfers, the queues and the histories on an upload and a download page, with
 * a tab for each. Transfer reports change visibility through Reveal, store their latest values and
 * mark work in pending_ through Schedule; a one-shot timer then carries it out in UpdateNow.
 * Clicks take the same path through Apply, which does not wait for the timer. A burst of reports
 * thus costs one round of texts, layout and list refreshes, and the values in between are not
 * drawn.
 */
#include "ui/frames/transfer_queue/transfer_queue_frame.h"

#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/thread.h>
#include <wx/weakref.h>

#include <algorithm>
#include <utility>

#include "core/asset_manager.h"
#include "core/theme.h"
#include "ui/advanced_button.h"
#include "ui/animated_status_text.h"
#include "ui/frames/transfer_queue/transfer_texts.h"
#include "ui/image_panel.h"
#include "ui/main_thread.h"
#include "ui/progress_panel.h"
#include "ui/recycle_panel.h"
#include "ui/text.h"

namespace {

// Both the first size of the window and the floor that FitMinimumToRows never goes below.
const wxSize kSize(600, 400);
// The history and queue lists use this height as it is; the web list takes it only as a lower
// bound.
constexpr int kRowHeight = 40;
constexpr int kSpareRows = 4;
// Never translated.
constexpr const char* kScanningText = "Scanning for changes";
constexpr int kScanningCycleMs = 2500;

wxString CountText(uint64_t count) {
  return count == 0 ? wxString() : transfer_queue::QueuedText(count);
}

// 40 px, or what a row showing its progress bar needs where the platform's font is taller.
int RowHeightWithBar(wxWindow* parent) {
  // A throwaway row is filled with short texts and a progress value, just to be measured. It is a
  // child of the page, so it has to be destroyed again or it would stay there.
  auto* probe = new ProgressPanel(parent, true);
  probe->SetProgress("x", "x", 0);
  const int needed = probe->GetBestSize().GetHeight();
  probe->Destroy();
  return std::max(kRowHeight, needed);
}

// True when the text changed.
bool SetLabelIfChanged(wxStaticText* text, const wxString& label) {
  // The result feeds the decision in UpdateNow whether to lay out the window, so an unchanged text
  // must not count as a change.
  if (text->GetLabel() == label) return false;
  text->SetLabel(label);
  // The minimum the control took at its creation is that of its first, empty label, and its
  // best size does not yet follow the font it was given.
  wxSize fit = text->GetBestSize();
  // IncTo keeps the larger value of each dimension: a best size of 80x16 and a text of 95x15 give
  // 95x16.
  fit.IncTo(text->GetTextExtent(label));
  text->SetMinSize(fit);
  return true;
}

}  // namespace

TransferQueueFrame::TransferQueueFrame(transfer_queue::Presenter& presenter)
    : wxFrame(nullptr, wxID_ANY, wxGetTranslation("Transfer Queue"), wxDefaultPosition,
              wxDefaultSize, wxDEFAULT_FRAME_STYLE, "frame"),
      presenter_(presenter),
      upload_history_model_(presenter),
      upload_queue_model_(presenter),
      download_history_model_(presenter),
      download_queue_model_(presenter),
      web_download_model_(presenter),
      link_font_(12, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL),
      update_timer_(this) {
  SetBackgroundColour(Theme::GetColour(UI_BACKGROUND));
  SetSize(kSize);
  SetMinSize(kSize);

  // The order matters: BuildLayout places the controls made by the three calls before it, and
  // Relabel measures the window through the sizer that BuildLayout sets.
  BuildTabs();
  BuildUploadPage();
  BuildDownloadPage();
  BuildLayout();
  Relabel();
  // Both pages start on their queue view, whichever tab is in front.
  ShowUploadQueueView();
  ShowDownloadQueueView();

  notifications_.add_observer("LANG_CHANGE", [this](int) {
    if (wxIsMainThread()) {
      Relabel();
      return;
    }
    wxWeakRef<TransferQueueFrame> self(this);
    dispatch_async_main([self] {
      if (self) self->Relabel();
    });
  });
  BindHandlers();

  // A transfer that was already running when the window opened is shown by replaying its last
  // start report.
  const std::wstring uploading = presenter_.GetCurrentUploadFile();
  if (!uploading.empty()) OnFileUpload(uploading, presenter_.GetCurrentUploadQueue());
  const std::wstring downloading = presenter_.GetCurrentDownloadFile();
  if (!downloading.empty()) OnFileDownload(downloading, presenter_.GetCurrentDownloadQueue());
  // The replayed reports have only scheduled their work. Doing it here fills the rows and counts
  // before the constructor returns, rather than one timer interval later.
  UpdateNow();
}

TransferQueueFrame::~TransferQueueFrame() {
  update_timer_.Stop();
  // The lists read the models, which go before the base class destroys the children.
  DestroyChildren();
}

AdvancedButton* TransferQueueFrame::MakeTab(const wxString& label) {
  auto* tab = new AdvancedButton(this, wxID_ANY, "");
  tab->SetBackgroundColour(GetBackgroundColour());
  tab->SetPressedColor(GetBackgroundColour());
  tab->SetTextColour(Theme::GetColour(UI_TEXT));
  tab->SetText(label);
  // The width is read after the text is set, and 20 px are added as margin: a tab 90 px wide gets
  // a minimum of 110. This is only a floor, since the tabs divide the whole row between them.
  tab->SetMinSize(wxSize(tab->GetSize().GetWidth() + 20, 30));
  return tab;
}

// The link has no text yet; Relabel gives it one. A new link therefore needs a line there as well,
// or it stays blank. Background and pressed colour are both the page's, so that only the
// underlined text stands out.
AdvancedButton* TransferQueueFrame::MakeLink(wxPanel* page) {
  auto* link = new AdvancedButton(page, wxID_ANY, "");
  link->SetBackgroundColour(page->GetBackgroundColour());
  link->SetPressedColor(page->GetBackgroundColour());
  link->SetTextColour(Theme::GetColour(UI_TEXT));
  link->SetTextFont(link_font_);
  link->SetUnderlined(true);
  return link;
}

void TransferQueueFrame::BuildTabs() {
  parts_.upload_tab = MakeTab(wxGetTranslation("Uploads"));
  // The upload tab starts out as the selected one, which matches the download page being hidden
  // when it is built.
  parts_.upload_tab->SetTextColour(Theme::GetColour(UI_ACCENT_TEXT));
  parts_.download_tab = MakeTab(wxGetTranslation("Downloads"));

  parts_.scanning = new ui::AnimatedStatusText(this, kScanningText, kScanningCycleMs);
  parts_.scanning->SetForegroundColour(Theme::GetColour(UI_TEXT));
  parts_.scanning->SetMinSize(wxSize(200, 30));
  // Both scanning lines stay hidden, and take no room in the layout, until ShowScanningLoader
  // shows them.
  Reveal(parts_.scanning, false);
  parts_.checking = new wxStaticText(this, wxID_ANY, "");
  parts_.checking->SetForegroundColour(Theme::GetColour(UI_TEXT));
  // The text is replaced again and again during a scan; drawing it through a buffer keeps it from
  // flickering.
  parts_.checking->SetDoubleBuffered(true);
  Reveal(parts_.checking, false);
}

void TransferQueueFrame::BuildUploadPage() {
  auto* page = new wxPanel(this, wxID_ANY);
  page->SetBackgroundColour(Theme::GetColour(UI_PANEL_BACKGROUND));
  parts_.upload_page = page;

  parts_.current_upload = new ProgressPanel(page, false);
  // A minimum width of 1 keeps this row from widening the page; wxEXPAND stretches it to the full
  // width. Only the height of 50 counts.
  parts_.current_upload->SetMinSize(wxSize(1, 50));
  Reveal(parts_.current_upload, false);
  parts_.upload_show_complete = MakeLink(page);
  parts_.upload_queue_link = MakeLink(page);
  parts_.upload_clear = MakeLink(page);
  parts_.upload_count = new wxStaticText(page, wxID_ANY, "");
  parts_.upload_count->SetFont(link_font_);
  parts_.upload_count->SetForegroundColour(Theme::GetColour(UI_TEXT));
  parts_.upload_history_list =
      new ui::RecyclePanel(page, upload_history_model_, kRowHeight, kSpareRows);
  Reveal(parts_.upload_history_list, false);
  parts_.upload_queue_list =
      new ui::RecyclePanel(page, upload_queue_model_, kRowHeight, kSpareRows);
  parts_.upload_empty = new ImagePanel(page, AssetManager::GetAsset(ASSET_UPLOADS_CLOUD));
  parts_.upload_empty->SetMinSize(wxSize(1, 125));

  auto* links = new wxBoxSizer(wxHORIZONTAL);
  links->Add(parts_.upload_show_complete, 0, wxLEFT, 5);
  links->Add(parts_.upload_queue_link, 0, wxLEFT, 5);
  links->Add(parts_.upload_clear, 0, wxLEFT, 5);
  links->AddStretchSpacer(1);
  links->Add(parts_.upload_count, 0, wxRIGHT, 5);

  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(parts_.current_upload, 0, wxEXPAND);
  column->Add(links, 0, wxEXPAND | wxBOTTOM, 5);
  // A sizer gives no room to hidden windows, so the history and the queue can both have proportion
  // 1: the one that is shown takes the space left by the rows above.
  column->Add(parts_.upload_history_list, 1, wxEXPAND);
  column->Add(parts_.upload_queue_list, 1, wxEXPAND);
  column->Add(parts_.upload_empty, 0, wxEXPAND | wxALL, 50);
  page->SetSizer(column);
}

void TransferQueueFrame::BuildDownloadPage() {
  auto* page = new wxPanel(this, wxID_ANY);
  page->SetBackgroundColour(Theme::GetColour(UI_PANEL_BACKGROUND));
  // Hidden from the start because the upload page is in front; OnDownloadsTab shows it.
  page->Hide();
  parts_.download_page = page;

  parts_.current_download = new ProgressPanel(page, false);
  parts_.current_download->SetMinSize(wxSize(1, 50));
  Reveal(parts_.current_download, false);
  parts_.download_show_complete = MakeLink(page);
  parts_.download_queue_link = MakeLink(page);
  parts_.download_clear = MakeLink(page);
  parts_.web_downloads_link = MakeLink(page);
  parts_.download_count = new wxStaticText(page, wxID_ANY, "");
  parts_.download_count->SetFont(link_font_);
  parts_.download_count->SetForegroundColour(Theme::GetColour(UI_TEXT));
  parts_.download_cancel = MakeLink(page);
  parts_.web_cancel = MakeLink(page);
  parts_.web_clear = MakeLink(page);
  parts_.download_history_list =
      new ui::RecyclePanel(page, download_history_model_, kRowHeight, kSpareRows);
  Reveal(parts_.download_history_list, false);
  parts_.download_queue_list =
      new ui::RecyclePanel(page, download_queue_model_, kRowHeight, kSpareRows);
  // Web rows can show a progress bar, so their height is measured instead of taken from
  // kRowHeight.
  parts_.web_download_list =
      new ui::RecyclePanel(page, web_download_model_, RowHeightWithBar(page), kSpareRows);
  Reveal(parts_.web_download_list, false);
  parts_.download_empty = new ImagePanel(page, AssetManager::GetAsset(ASSET_DOWNLOADS_CLOUD));
  parts_.download_empty->SetMinSize(wxSize(1, 125));

  auto* links = new wxBoxSizer(wxHORIZONTAL);
  const int centred = wxALIGN_CENTRE_VERTICAL;
  links->Add(parts_.download_show_complete, 0, centred | wxLEFT, 5);
  links->Add(parts_.download_queue_link, 0, centred | wxLEFT, 5);
  links->Add(parts_.download_clear, 0, centred | wxLEFT, 5);
  links->Add(parts_.web_downloads_link, 0, centred | wxLEFT, 5);
  // The stretch spacer pushes what follows to the right edge. The count and the download Cancel
  // share that end with the web view's Cancel and Clear, and the view methods decide which of the
  // links are visible.
  links->AddStretchSpacer(1);
  links->Add(parts_.download_count, 0, centred);
  links->Add(parts_.download_cancel, 0, centred | wxLEFT, 5);
  links->Add(parts_.web_cancel, 0, centred | wxLEFT, 5);
  links->Add(parts_.web_clear, 0, centred | wxLEFT, 5);
  links->AddSpacer(5);

  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(parts_.current_download, 0, wxEXPAND);
  column->Add(links, 0, wxEXPAND | wxBOTTOM, 5);
  column->Add(parts_.download_history_list, 1, wxEXPAND);
  column->Add(parts_.download_queue_list, 1, wxEXPAND);
  column->Add(parts_.web_download_list, 1, wxEXPAND);
  column->Add(parts_.download_empty, 0, wxEXPAND | wxALL, 50);
  page->SetSizer(column);
}

void TransferQueueFrame::BuildLayout() {
  auto* tabs = new wxBoxSizer(wxHORIZONTAL);
  tabs->Add(parts_.upload_tab, 1);
  tabs->Add(parts_.download_tab, 1);

  auto* separator = new wxPanel(this, wxID_ANY);
  separator->SetBackgroundColour(Theme::GetColour(UI_SEPARATOR));
  separator->SetMinSize(wxSize(1, 2));

  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(tabs, 0, wxEXPAND | wxTOP | wxLEFT | wxRIGHT, 10);
  column->Add(parts_.scanning, 0, wxEXPAND | wxBOTTOM, 2);
  column->Add(parts_.checking, 0, wxALIGN_CENTRE_HORIZONTAL | wxBOTTOM, 2);
  column->Add(separator, 0, wxEXPAND);
  // Both pages have the full proportion, and the tab handlers show one as they hide the other, so
  // the visible page fills the window below the separator.
  column->Add(parts_.upload_page, 1, wxEXPAND);
  column->Add(parts_.download_page, 1, wxEXPAND);
  SetSizer(column);
}

// Runs once from the constructor, where the links get their first text, and again after each
// language change. The scanning texts are left out because they are not translated.
void TransferQueueFrame::Relabel() {
  SetTitle(wxGetTranslation("Transfer Queue"));
  parts_.upload_tab->SetText(wxGetTranslation("Uploads"));
  parts_.download_tab->SetText(wxGetTranslation("Downloads"));
  parts_.upload_show_complete->SetText(wxGetTranslation("Show Complete"));
  parts_.upload_queue_link->SetText(wxGetTranslation("Upload Queue"));
  parts_.upload_clear->SetText(wxGetTranslation("Clear"));
  parts_.download_show_complete->SetText(wxGetTranslation("Show Complete"));
  parts_.download_clear->SetText(wxGetTranslation("Clear"));
  parts_.download_cancel->SetText(wxGetTranslation("Cancel"));
  parts_.download_queue_link->SetText(wxGetTranslation("Download Queue"));
  parts_.web_downloads_link->SetText(wxGetTranslation("Web Downloads"));
  parts_.web_clear->SetText(wxGetTranslation("Clear"));
  parts_.web_cancel->SetText(wxGetTranslation("Cancel"));
  // New texts change the width of the link rows, so the minimum is worked out before Layout places
  // the controls at the final window size.
  FitMinimumToRows();
  Layout();
}

void TransferQueueFrame::FitMinimumToRows() {
  // The link rows of some translations are wider than 600 px: their links would overlap and
  // leave the window. The pages cache their best size, which links shown or hidden since then
  // have changed.
  parts_.upload_page->InvalidateBestSize();
  parts_.download_page->InvalidateBestSize();
  // The sizer measures the client area only; the frame's borders and title bar are added before
  // the result is compared with window sizes. A need of 680x380 with borders becomes 680x400 after
  // IncTo.
  wxSize minimum = ClientToWindowSize(GetSizer()->CalcMin());
  minimum.IncTo(kSize);
  // Most changes leave the link rows within the current minimum, and then the window is not
  // touched.
  if (minimum == GetMinSize()) return;
  SetMinSize(minimum);
  // The window grows to the new minimum but is never shrunk: at a minimum of 680x400, a window of
  // 600x400 becomes 680x400, while one the user enlarged to 900x500 keeps its size.
  wxSize size = GetSize();
  size.IncTo(minimum);
  if (size != GetSize()) SetSize(size);
}

void TransferQueueFrame::BindHandlers() {
  const std::pair<AdvancedButton*, void (TransferQueueFrame::*)(wxCommandEvent&)> handlers[] = {
      {parts_.upload_tab, &TransferQueueFrame::OnUploadsTab},
      {parts_.download_tab, &TransferQueueFrame::OnDownloadsTab},
      {parts_.upload_show_complete, &TransferQueueFrame::OnUploadShowComplete},
      {parts_.upload_queue_link, &TransferQueueFrame::OnUploadQueueLink},
      {parts_.download_show_complete, &TransferQueueFrame::OnDownloadShowComplete},
      {parts_.download_queue_link, &TransferQueueFrame::OnDownloadQueueLink},
      {parts_.web_downloads_link, &TransferQueueFrame::OnWebDownloadsLink},
      {parts_.upload_clear, &TransferQueueFrame::OnUploadClear},
      {parts_.download_clear, &TransferQueueFrame::OnDownloadClear},
      {parts_.download_cancel, &TransferQueueFrame::OnDownloadCancel},
      {parts_.web_cancel, &TransferQueueFrame::OnWebCancel},
      {parts_.web_clear, &TransferQueueFrame::OnWebClear},
  };
  // A button missing from this table would do nothing when clicked. ShowUploadTab and
  // ShowDownloadTab depend on it too, since they work by sending a click.
  for (const auto& [button, handler] : handlers) button->Bind(wxEVT_BUTTON, handler, this);
  Bind(wxEVT_SIZE, &TransferQueueFrame::OnSize, this);
  // The timer's owner is this frame, so its events arrive here; the id keeps events of other
  // timers out of the handler.
  Bind(wxEVT_TIMER, &TransferQueueFrame::OnUpdateTimer, this, update_timer_.GetId());
}

// Gathers the upload controls, the pending_ bits of their lists and pointers to the stored values,
// so that one piece of code serves both directions. The pointers lead to members of this frame, so
// a Side must not outlive it.
TransferQueueFrame::Side TransferQueueFrame::UploadSide() {
  return Side{parts_.current_upload, parts_.upload_history_list, parts_.upload_queue_list,
              parts_.upload_empty,   parts_.upload_count,        kUploadHistoryRows,
              kUploadQueueRows,      kUploadShowComplete,        &upload_row_,
              &upload_count_value_};
}

TransferQueueFrame::Side TransferQueueFrame::DownloadSide() {
  // The values go by position, as in UploadSide. The history entry comes before the queue entry
  // both among the lists and among the bits; a swap would refresh the wrong list.
  return Side{parts_.current_download, parts_.download_history_list, parts_.download_queue_list,
              parts_.download_empty,   parts_.download_count,        kDownloadHistoryRows,
              kDownloadQueueRows,      kDownloadShowComplete,        &download_row_,
              &download_count_value_};
}

// The views of the pages ----------------------------------------------------------------------

void TransferQueueFrame::ShowUploadQueueView() {
  // The queue is read once, so that the list and the picture for an empty queue cannot both be
  // chosen.
  const bool queued = presenter_.GetUploadQueueSize() != 0;
  Reveal(parts_.upload_show_complete, presenter_.GetUploadedItemsCount() != 0);
  Reveal(parts_.upload_queue_link, false);
  Reveal(parts_.upload_clear, false);
  Reveal(parts_.upload_history_list, false);
  Reveal(parts_.upload_queue_list, queued);
  Reveal(parts_.upload_empty, !queued);
}

// Changes visibility only. The caller adds kUploadHistoryRows, which makes the list read its rows.
void TransferQueueFrame::ShowUploadHistoryView() {
  Reveal(parts_.upload_show_complete, false);
  Reveal(parts_.upload_queue_link, true);
  Reveal(parts_.upload_clear, true);
  Reveal(parts_.upload_history_list, true);
  Reveal(parts_.upload_queue_list, false);
  Reveal(parts_.upload_empty, false);
}

void TransferQueueFrame::ShowDownloadQueueView() {
  const bool queued = presenter_.GetDownloadQueueSize() != 0;
  Reveal(parts_.download_show_complete, presenter_.GetDownloadedItemsCount() != 0);
  Reveal(parts_.download_queue_link, false);
  Reveal(parts_.download_clear, false);
  Reveal(parts_.download_cancel, queued);
  // The way to the web downloads is offered only once there is one to show.
  Reveal(parts_.web_downloads_link, presenter_.GetWebDownloadCount() != 0);
  Reveal(parts_.web_cancel, false);
  Reveal(parts_.web_clear, false);
  Reveal(parts_.download_history_list, false);
  Reveal(parts_.download_queue_list, queued);
  Reveal(parts_.web_download_list, false);
  Reveal(parts_.download_empty, !queued);
}

void TransferQueueFrame::ShowDownloadHistoryView() {
  Reveal(parts_.download_show_complete, false);
  Reveal(parts_.download_queue_link, true);
  Reveal(parts_.download_clear, true);
  // Cancel acts on the queue and not on the view, so it stays within reach while the history is
  // open.
  Reveal(parts_.download_cancel, presenter_.GetDownloadQueueSize() != 0);
  Reveal(parts_.web_downloads_link, presenter_.GetWebDownloadCount() != 0);
  Reveal(parts_.web_cancel, false);
  Reveal(parts_.web_clear, false);
  Reveal(parts_.download_history_list, true);
  Reveal(parts_.download_queue_list, false);
  Reveal(parts_.web_download_list, false);
  Reveal(parts_.download_empty, false);
}

void TransferQueueFrame::ShowWebDownloadView() {
  Reveal(parts_.download_show_complete, presenter_.GetDownloadedItemsCount() != 0);
  Reveal(parts_.download_queue_link, true);
  Reveal(parts_.download_clear, false);
  // The web view puts its own Cancel and Clear in place of the download ones, since they act on
  // the web view's downloads and not on the queue.
  Reveal(parts_.download_cancel, false);
  Reveal(parts_.web_downloads_link, false);
  Reveal(parts_.web_cancel, true);
  Reveal(parts_.web_clear, true);
  Reveal(parts_.download_history_list, false);
  Reveal(parts_.download_queue_list, false);
  Reveal(parts_.web_download_list, true);
  Reveal(parts_.download_empty, false);
}

// View operations ------------------------------------------------------------------------------

void TransferQueueFrame::OnFileStarted(const Side& side, const std::wstring& name,
                                       uint64_t queued) {
  *side.row_update = RowUpdate{true, name, false, 0, wxString()};
  // The update stored above replaces the old one as a whole. Progress of the previous file that
  // was still waiting to be drawn is dropped and cannot appear on the new file's row.
  Reveal(side.row, true);
  // IsShown tells the list's own state even when its page is hidden behind the other tab, so the
  // views are kept up to date in the background.
  if (side.history_list->IsShown()) {
    Schedule(side.history_rows);
  } else {
    Schedule(side.show_complete);
    Reveal(side.queue_list, true);
    if (queued != 0) {
      Reveal(side.empty, false);
      Schedule(side.queue_rows);
    } else {
      Reveal(side.empty, true);
    }
  }
}

void TransferQueueFrame::SetCountText(const Side& side, uint64_t queued) {
  // Zero hides the label and leaves the stored value alone; the label gets a new text with the
  // next count above zero.
  if (queued == 0) {
    Reveal(side.count, false);
    return;
  }
  *side.count_value = queued;
  Reveal(side.count, true);
  Schedule(kTexts);
}

void TransferQueueFrame::OnFileUpload(std::wstring name, uint64_t queued) {
  const Side side = UploadSide();
  OnFileStarted(side, name, queued);
  SetCountText(side, queued);
  // UpdateNow has no branch for kLayout. Scheduling it makes sure that an update runs, and that
  // update lays out the window if a Reveal or a text changed something.
  Schedule(kLayout);
}

void TransferQueueFrame::OnUploadComplete() {
  Reveal(parts_.current_upload, false);
  Reveal(parts_.upload_count, false);
  Schedule(kUploadQueueRows | kLayout);
  // Only an open queue view changes to the picture; a user reading the history stays there.
  if (parts_.upload_queue_list->IsShown()) {
    Reveal(parts_.upload_queue_list, false);
    Reveal(parts_.upload_empty, true);
  }
}

void TransferQueueFrame::OnFileUploadProgress(uint64_t done, uint64_t total) {
  // Without a total there is no share to show, so the row keeps what it has.
  if (total == 0) return;
  // Each report overwrites the one before: of three that arrive within one interval, only the last
  // is drawn. The new_file flag is left alone, so a start that is still waiting is drawn as well.
  upload_row_.progress = true;
  upload_row_.value = transfer_queue::ProgressValue(done, total);
  upload_row_.status = transfer_queue::ProgressText(done, total);
  Schedule(kTexts);
}

void TransferQueueFrame::OnFileDownload(std::wstring name, uint64_t queued) {
  const Side side = DownloadSide();
  OnFileStarted(side, name, queued);
  // Shown even when nothing waits behind this file, because cancelling also stops the running
  // transfer.
  Reveal(parts_.download_cancel, true);
  SetCountText(side, queued);
  Schedule(kLayout);
}

void TransferQueueFrame::OnFileDownloadProgress(uint64_t done, uint64_t total) {
  if (total == 0) return;
  // Takes the same path as upload progress, through the download row's own pending update.
  download_row_.progress = true;
  download_row_.value = transfer_queue::ProgressValue(done, total);
  download_row_.status = transfer_queue::ProgressText(done, total);
  Schedule(kTexts);
}

void TransferQueueFrame::OnWebDownload() {
  // The rows are read again only while the web list is open; opening it through its link reads
  // them anyway.
  if (parts_.web_download_list->IsShown()) Schedule(kWebRows | kLayout);
  if (parts_.download_history_list->IsShown() || parts_.download_empty->IsShown() ||
      parts_.download_queue_list->IsShown()) {
    // The first web download brings the link up. For later reports Reveal finds it already shown,
    // so nothing is laid out again.
    Reveal(parts_.web_downloads_link, true);
    Schedule(kLayout);
  }
}

void TransferQueueFrame::OnDownloadComplete() {
  Reveal(parts_.current_download, false);
  Reveal(parts_.download_count, false);
  // The queue view falls back to its picture, while an open history or web list is kept.
  if (parts_.download_queue_list->IsShown()) {
    Reveal(parts_.download_empty, true);
    Reveal(parts_.download_queue_list, false);
  }
  Reveal(parts_.download_cancel, false);
  Schedule(kLayout);
}

void TransferQueueFrame::ShowUploadTab() {
  // A click is sent to the button instead of switching the page here, so the program and the user
  // go through the same handler. ProcessEvent runs it before returning.
  wxCommandEvent click(wxEVT_BUTTON, 0);
  parts_.upload_tab->GetEventHandler()->ProcessEvent(click);
}

void TransferQueueFrame::ShowDownloadTab() {
  wxCommandEvent click(wxEVT_BUTTON, 0);
  parts_.download_tab->GetEventHandler()->ProcessEvent(click);
}

void TransferQueueFrame::OnIdle() {
  Reveal(parts_.current_download, false);
  Reveal(parts_.download_cancel, false);
  // This report carries no counts, so the current queue sizes are asked for here.
  const std::pair<Side, uint64_t> sides[] = {{DownloadSide(), presenter_.GetDownloadQueueSize()},
                                             {UploadSide(), presenter_.GetUploadQueueSize()}};
  for (const auto& [side, size] : sides) {
    // A side that shows something other than its queue keeps its stored count and label as they
    // are.
    if (!side.queue_list->IsShown()) continue;
    Schedule(side.queue_rows | kTexts);
    *side.count_value = size;
    // A size above zero only renews the text: a label that is hidden stays hidden until the next
    // file starts.
    if (size == 0) Reveal(side.count, false);
  }
  Schedule(kLayout);
}

void TransferQueueFrame::ShowScanningLoader(bool show) {
  Reveal(parts_.scanning, show);
  // The animated line and the name of the item being checked appear and disappear together.
  Reveal(parts_.checking, show);
  if (show) {
    parts_.scanning->Start();
  } else {
    parts_.scanning->Stop(false);
  }
  Schedule(kLayout | kRepaint);
}

void TransferQueueFrame::OnUploadQueueUpdate(uint64_t queued) {
  // Acts only while the queue list is shown. A list that has been hidden comes back when the next
  // file starts outside the history view, or through the queue link.
  if (parts_.upload_queue_list->IsShown()) {
    if (queued != 0) {
      Schedule(kUploadQueueRows);
      Reveal(parts_.upload_empty, false);
    } else {
      Reveal(parts_.upload_queue_list, false);
    }
    // Whether there is a history to link to is looked up in UpdateNow, so the answer is the one
    // that holds when the window is drawn.
    Schedule(kUploadShowComplete);
  }
  Schedule(kLayout | kRepaint);
}

void TransferQueueFrame::OnDownloadQueueUpdate(uint64_t queued) {
  if (parts_.download_queue_list->IsShown()) {
    if (queued != 0) {
      Schedule(kDownloadQueueRows);
      Reveal(parts_.download_empty, false);
    } else {
      Reveal(parts_.download_queue_list, false);
    }
    // As for uploads, the link to the finished downloads is settled when the update runs.
    Schedule(kDownloadShowComplete);
  }
  Schedule(kLayout | kRepaint);
}

void TransferQueueFrame::SetCurrentScanningItem(const std::wstring& name, uint64_t size) {
  // Only the parts are stored here; the text is put together in UpdateNow. A scan that names
  // thousands of items a second thus formats one text per update. An empty name leaves the last
  // text in place.
  checking_name_ = name;
  checking_size_ = size;
  Schedule(kTexts | kLayout | kRepaint);
}

// Handlers -------------------------------------------------------------------------------------

void TransferQueueFrame::OnUploadsTab(wxCommandEvent&) {
  parts_.upload_tab->SetTextColour(Theme::GetColour(UI_ACCENT_TEXT));
  parts_.download_tab->SetTextColour(Theme::GetColour(UI_TEXT));
  Reveal(parts_.download_page, false);
  Reveal(parts_.upload_page, true);
  // Apply instead of Schedule, so that the page changes with the click. Work that was waiting for
  // the timer is done in the same round.
  Apply(kLayout);
}

void TransferQueueFrame::OnDownloadsTab(wxCommandEvent&) {
  parts_.download_tab->SetTextColour(Theme::GetColour(UI_ACCENT_TEXT));
  parts_.upload_tab->SetTextColour(Theme::GetColour(UI_TEXT));
  // Only the pages trade places; the download page comes back in the view it was left in.
  Reveal(parts_.upload_page, false);
  Reveal(parts_.download_page, true);
  Apply(kLayout);
}

void TransferQueueFrame::OnUploadShowComplete(wxCommandEvent&) {
  // The view is chosen first: Apply then lays out the window and fills a list that already has its
  // place.
  ShowUploadHistoryView();
  Apply(kUploadHistoryRows | kLayout);
}

void TransferQueueFrame::OnUploadQueueLink(wxCommandEvent&) {
  // The view is worked out afresh from the presenter, so it shows the list or the picture by what
  // is queued at this moment.
  ShowUploadQueueView();
  Apply(kUploadQueueRows | kLayout);
}

void TransferQueueFrame::OnDownloadShowComplete(wxCommandEvent&) {
  ShowDownloadHistoryView();
  Apply(kDownloadHistoryRows | kLayout);
}

void TransferQueueFrame::OnDownloadQueueLink(wxCommandEvent&) {
  ShowDownloadQueueView();
  Apply(kDownloadQueueRows | kLayout);
}

void TransferQueueFrame::OnWebDownloadsLink(wxCommandEvent&) {
  ShowWebDownloadView();
  Apply(kWebRows | kLayout);
}

// Clearing goes on as the queue link's click, on this same event, before anything else runs.
void TransferQueueFrame::OnUploadClear(wxCommandEvent& event) {
  presenter_.ClearUploadHistory();
  OnUploadQueueLink(event);
  // This has to follow the queue view, which shows the link by the history count. The Apply inside
  // the link handler has already emptied pending_, so the one below cannot bring the link back; a
  // later update with kUploadShowComplete can.
  Reveal(parts_.upload_show_complete, false);
  Apply(kLayout);
}

void TransferQueueFrame::OnDownloadClear(wxCommandEvent& event) {
  presenter_.ClearDownloadHistory();
  OnDownloadQueueLink(event);
  // The same order as in OnUploadClear, for the same reason.
  Reveal(parts_.download_show_complete, false);
  Apply(kLayout);
}

void TransferQueueFrame::OnDownloadCancel(wxCommandEvent&) {
  presenter_.CancelDownloads();
  // The link goes with the click, without waiting for a report that the queue is empty.
  Reveal(parts_.download_cancel, false);
  Apply(kLayout);
}

void TransferQueueFrame::OnWebCancel(wxCommandEvent&) { presenter_.CancelWebDownloads(); }

void TransferQueueFrame::OnWebClear(wxCommandEvent& event) {
  // Clearing comes first because the queue view reads the number of web downloads: with none left,
  // the link to them is hidden too.
  presenter_.ClearWebDownloadHistory();
  OnDownloadQueueLink(event);
}

void TransferQueueFrame::OnSize(wxSizeEvent& event) {
  Refresh(true);
  // Without Skip the frame's own size handling would not run, and the sizer would not follow the
  // new size.
  event.Skip();
}

// Updates --------------------------------------------------------------------------------------

void TransferQueueFrame::Reveal(wxWindow* window, bool shown) {
  // Show returns true only when the state really changed. The flag stays set until the next
  // UpdateNow, so even a control hidden and shown again in between causes a layout.
  if (window->Show(shown)) shown_changed_ = true;
}

void TransferQueueFrame::Schedule(unsigned what) {
  // The bits add up until the next update. A timer that is already running is not restarted, since
  // a steady stream of reports would otherwise put the update off for ever.
  pending_ |= what;
  if (!update_timer_.IsRunning()) update_timer_.StartOnce(kUpdateInterval);
}

void TransferQueueFrame::Apply(unsigned what) {
  // Joins whatever is still pending, so a click never leaves older work behind.
  pending_ |= what;
  UpdateNow();
}

void TransferQueueFrame::OnUpdateTimer(wxTimerEvent&) { UpdateNow(); }

void TransferQueueFrame::ApplyRow(ProgressPanel* row, RowUpdate& update) {
  // A file that started and reported progress within the same interval has both flags set; the
  // name goes in first, then its progress.
  if (update.new_file) row->SetNewFile(ui::FromUtf16Units(update.name), wxString(), true);
  if (update.progress) row->SetProgress(update.value, update.status);
  // An empty update keeps the next round from setting the same file or value again.
  update = RowUpdate();
}

void TransferQueueFrame::UpdateNow() {
  // When a click gets here before the timer, the timer's turn is no longer needed.
  update_timer_.Stop();
  // The bits are taken out before the work starts, so anything scheduled during it counts for a
  // new round.
  const unsigned what = std::exchange(pending_, 0u);
  // The rows need no bit in pending_; the flags within each update tell whether there is something
  // to draw.
  ApplyRow(parts_.current_upload, upload_row_);
  ApplyRow(parts_.current_download, download_row_);
  bool texts_changed = false;
  if (what & kTexts) {
    // A change of either count or of the checking text is enough to need a layout, since their
    // widths take part in it.
    texts_changed |= SetLabelIfChanged(parts_.upload_count, CountText(upload_count_value_));
    texts_changed |= SetLabelIfChanged(parts_.download_count, CountText(download_count_value_));
    // Never translated; the quotation marks are part of it.
    if (!checking_name_.empty()) {
      texts_changed |= SetLabelIfChanged(
          parts_.checking,
          wxString::Format("Checking \"%s\" (%s)", ui::FromUtf16Units(checking_name_),
                           transfer_queue::SizeText(checking_size_)));
    }
  }
  // These lookups come before shown_changed_ is read, so that a link appearing now is placed in
  // this same round.
  if (what & kUploadShowComplete) {
    Reveal(parts_.upload_show_complete, presenter_.GetUploadedItemsCount() != 0);
  }
  if (what & kDownloadShowComplete) {
    Reveal(parts_.download_show_complete, presenter_.GetDownloadedItemsCount() != 0);
  }
  // Laying out and repainting the whole window is the dear part: only when something moved.
  const bool moved = std::exchange(shown_changed_, false) || texts_changed;
  if (moved) {
    // The minimum comes first because it may resize the window. The pages are then laid out on
    // their own, so that controls shown or hidden inside them move even if the page keeps its
    // size.
    FitMinimumToRows();
    parts_.upload_page->Layout();
    parts_.download_page->Layout();
    Layout();
  }
  const std::pair<unsigned, ui::RecyclePanel*> lists[] = {
      {kUploadQueueRows, parts_.upload_queue_list},
      {kUploadHistoryRows, parts_.upload_history_list},
      {kDownloadQueueRows, parts_.download_queue_list},
      {kDownloadHistoryRows, parts_.download_history_list},
      {kWebRows, parts_.web_download_list}};
  // The lists come after the layout, so they refresh at their new size. They need no move to do
  // so: new rows in an unchanged window are still read.
  for (const auto& [bit, list] : lists) {
    if (what & bit) list->RefreshView();
  }
  // kRepaint alone is not enough: reporting the same scanned item twice changes no text the second
  // time, and nothing is repainted.
  if (moved && (what & kRepaint)) Refresh();
}
