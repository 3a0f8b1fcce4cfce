// The transfer-queue window in each of its states and the folder selection window (empty, with
// three folders, several selected, long paths), filled by still presenters.
#include <wx/listctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "frames/fake_transfer_queue_presenter.h"
#include "gallery.h"
#include "ui/advanced_button.h"
#include "ui/frames/folder_selection/folder_selection_frame.h"
#include "ui/frames/transfer_queue/transfer_queue_frame.h"

namespace gallery {
namespace {

using frames_testing::fake_transfer_queue_presenter;

constexpr uint64_t kMb = 1024ull * 1024;

// Each picture keeps its presenter for the rest of the run; windows outlive their pictures.
fake_transfer_queue_presenter& NewPresenter() {
  // Holding pointers keeps the returned references valid when the vector grows and moves its
  // elements.
  static std::vector<std::unique_ptr<fake_transfer_queue_presenter>> kept;
  kept.push_back(std::make_unique<fake_transfer_queue_presenter>());
  return *kept.back();
}

// Fills twelve rows, DSC_1043 to DSC_1054, of about 18 to 24 MB. The index times 123456 bytes is
// added so that sizes repeating every seven rows still differ: row 0 has 18 MB exactly, row 7 has
// 18 MB and 864192 bytes. The total is stored separately and need not match the rows; Uploading
// reports 248 queued files with these twelve.
void QueuePhotos(fake_transfer_queue_presenter& presenter, uint64_t total) {
  presenter.upload_queue.clear();
  for (int i = 0; i < 12; ++i) {
    presenter.upload_queue.emplace_back("DSC_" + std::to_string(1043 + i) + ".NEF",
                                        (18 + i % 7) * kMb + 123456 * i);
  }
  presenter.upload_queue_size = total;
}

// Hands the link a button event without a mouse. ProcessEvent runs the handlers before it returns,
// so the window has already reacted when the picture function goes on.
void Click(AdvancedButton* link) {
  wxCommandEvent click(wxEVT_BUTTON, link->GetId());
  link->GetEventHandler()->ProcessEvent(click);
}

wxTopLevelWindow* Scanning() {
  auto& presenter = NewPresenter();
  presenter.uploaded = {{"notes.txt", 2048, ""}};
  auto* frame = new TransferQueueFrame(presenter);
  frame->ShowScanningLoader(true);
  // The size comes to 3.25 MB, a value with a fraction to display.
  frame->SetCurrentScanningItem(L"IMG_2041.jpg", 3 * kMb + 262144);
  frame->UpdateNow();
  return frame;
}

// The presenter is filled before the frame is built on it; progress has no place in the presenter
// here and is sent to the frame afterwards.
wxTopLevelWindow* Uploading() {
  auto& presenter = NewPresenter();
  presenter.uploaded = {{"DSC_1041.NEF", 21 * kMb, ""}};
  QueuePhotos(presenter, 248);
  presenter.current_upload = L"DSC_1042.NEF";
  presenter.current_upload_queue = 248;
  auto* frame = new TransferQueueFrame(presenter);
  // About 12.4 of 25 MB, so the transfer stands just under half.
  frame->OnFileUploadProgress(12 * kMb + 419430, 25 * kMb);
  frame->UpdateNow();
  return frame;
}

// Mixes successes with one failed row, sizes from 48 KB to 734 MB and a name that is not ASCII.
// The list is opened by clicking its link, as a user would.
wxTopLevelWindow* History() {
  auto& presenter = NewPresenter();
  presenter.uploaded = {{"holiday.mov", 734 * kMb, ""},
                        {"thesis.pdf", 2 * kMb, "Network error"},
                        {"DSC_1041.NEF", 21 * kMb, ""},
                        {"R\xc3\xa4kning 2024.xlsx", 48 * 1024, ""}};
  auto* frame = new TransferQueueFrame(presenter);
  Click(frame->GetParts().upload_show_complete);
  return frame;
}

wxTopLevelWindow* Downloads() {
  auto& presenter = NewPresenter();
  // The names are UTF-8 written as byte escapes. An escape runs on through every hex digit after
  // it, so it matters that the next letter here, s, is not one.
  presenter.download_queue = {{"Semester 2023.mp4", 412 * kMb},
                              {"P\xc3\xa5sk 1.jpg", 4 * kMb},
                              {"P\xc3\xa5sk 2.jpg", 5 * kMb}};
  presenter.download_queue_size = 3;
  presenter.downloaded = {{"Kvitto.pdf", 81920, ""}};
  presenter.current_download = L"Semester 2023.mp4";
  presenter.current_download_queue = 3;
  auto* frame = new TransferQueueFrame(presenter);
  frame->ShowDownloadTab();
  // 103 of 412 MB is exactly a quarter.
  frame->OnFileDownloadProgress(103 * kMb, 412 * kMb);
  frame->UpdateNow();
  return frame;
}

// Shows one web download in each of three conditions: finished, cancelled at 40 of 900 MB, and
// running at 96 of 240 MB, which is 40%.
wxTopLevelWindow* WebDownloads() {
  auto& presenter = NewPresenter();
  auto item = [](uint32_t id, const char* name, int64_t received, int64_t total) {
    wxCefDownloadItem download;
    download.id = id;
    download.full_path = std::string("/home/anna/Lataukset/") + name;
    download.received_bytes = received;
    download.total_bytes = total;
    return download;
  };
  wxCefDownloadItem done = item(1, "manual.pdf", 3 * kMb, 3 * kMb);
  done.is_complete = true;
  wxCefDownloadItem cancelled = item(2, "backup.zip", 40 * kMb, 900 * kMb);
  // A cancelled download carries both flags, so code that looks at is_complete alone would take it
  // for a finished one.
  cancelled.is_canceled = true;
  cancelled.is_complete = true;
  presenter.web = {done, cancelled, item(3, "photos-2024.zip", 96 * kMb, 240 * kMb)};
  auto* frame = new TransferQueueFrame(presenter);
  frame->ShowDownloadTab();
  Click(frame->GetParts().web_downloads_link);
  return frame;
}

// Only a past upload is set: no current file and no queue, which leaves the window at rest.
wxTopLevelWindow* Idle() {
  auto& presenter = NewPresenter();
  presenter.uploaded = {{"DSC_1041.NEF", 21 * kMb, ""}};
  return new TransferQueueFrame(presenter);
}

wxTopLevelWindow* Queued(uint64_t total, bool current) {
  auto& presenter = NewPresenter();
  QueuePhotos(presenter, total);
  // Cuts the rows when fewer are wanted than QueuePhotos makes. A total of 1 keeps one row of
  // twelve, while 1234 keeps all twelve and only the reported count is large.
  if (total < presenter.upload_queue.size()) presenter.upload_queue.resize(total);
  if (current) {
    presenter.current_upload = L"DSC_1042.NEF";
    presenter.current_upload_queue = total;
  }
  auto* frame = new TransferQueueFrame(presenter);
  if (current) frame->OnFileUploadProgress(4 * kMb, 25 * kMb);
  // Passes the same total the presenter holds, so the count announced to the frame and the stored
  // one agree.
  frame->OnUploadQueueUpdate(total);
  frame->UpdateNow();
  return frame;
}

// Uploading the last file: nothing waits behind it.
wxTopLevelWindow* NothingQueued() {
  auto& presenter = NewPresenter();
  presenter.uploaded = {{"DSC_1041.NEF", 21 * kMb, ""}};
  presenter.current_upload = L"DSC_1042.NEF";
  presenter.current_upload_queue = 0;
  auto* frame = new TransferQueueFrame(presenter);
  // 20 of 25 MB, so the bar stands at 80% while the queue count is 0.
  frame->OnFileUploadProgress(20 * kMb, 25 * kMb);
  frame->UpdateNow();
  return frame;
}

wxTopLevelWindow* EmptyDownloads() {
  // A new presenter with nothing set, so the download tab has neither transfers nor history to
  // show.
  auto* frame = new TransferQueueFrame(NewPresenter());
  frame->ShowDownloadTab();
  return frame;
}

// Downloading with a history and web downloads: every link of the download row at once.
TransferQueueFrame* EveryDownloadLink() {
  // Returns the concrete frame type, because the download history picture starts from this state
  // and then clicks one more link through GetParts.
  auto& presenter = NewPresenter();
  presenter.download_queue = {{"Semester 2023.mp4", 412 * kMb}, {"P\xc3\xa5sk 1.jpg", 4 * kMb}};
  presenter.download_queue_size = 2;
  presenter.downloaded = {{"Kvitto.pdf", 81920, ""}, {"Hyresavtal.pdf", 204800, "Network error"}};
  presenter.current_download = L"Semester 2023.mp4";
  presenter.current_download_queue = 2;
  wxCefDownloadItem web;
  web.id = 1;
  web.full_path = "/home/anna/Lataukset/manual.pdf";
  // Received equals total, in keeping with the completed flag set below.
  web.received_bytes = web.total_bytes = 3 * kMb;
  web.is_complete = true;
  presenter.web = {web};
  auto* frame = new TransferQueueFrame(presenter);
  frame->ShowDownloadTab();
  // The file and the web download are announced to the frame before the progress, which comes to a
  // quarter of the same 412 MB file.
  frame->OnFileDownload(L"Semester 2023.mp4", 2);
  frame->OnWebDownload();
  frame->OnFileDownloadProgress(103 * kMb, 412 * kMb);
  frame->UpdateNow();
  return frame;
}

// Ignores what the window asks for and reports no selected folders, so the list holds just what
// Folders adds.
class StillFolders : public folder_selection::Presenter {
 public:
  void SelectFoldersForBackup(const std::unordered_set<std::string>&) override {}
  void QueueFilesForUpload(const std::vector<std::wstring>&) override {}
  std::unordered_set<std::string> GetSelectedFolders() override { return {}; }
};

FolderSelectionFrame* Folders(const std::vector<const char*>& folders) {
  // One instance can serve every window since it has no state, and being static it outlives them.
  static StillFolders presenter;
  auto* frame = new FolderSelectionFrame(nullptr, presenter, [] { return std::nullopt; });
  for (const char* folder : folders) frame->AddFolderToList(wxString::FromUTF8(folder));
  return frame;
}

// The last path is split into two literals because f is a hex digit: written together, it would be
// read as part of the escape before it.
const std::vector<const char*> kFolders = {"/home/anna/Bilder", "/home/anna/Dokument",
                                           "/media/anna/Extern disk/R\xc3\xa5"
                                           "filer"};

wxTopLevelWindow* SeveralSelected() {
  FolderSelectionFrame* frame = Folders(kFolders);
  // Picks the first and third rows and leaves the one between them unselected, so the list needs
  // at least three folders. The mask limits each call to the selected flag, so the second call
  // keeps the first row selected.
  for (long row : {0L, 2L})
    frame->GetList()->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  return frame;
}

wxTopLevelWindow* LongPaths() {
  return Folders(
      {"/home/anna/Dokument/Arbete/Projekt 2024/Kunder/Norrland/Offerter och "
       "avtal/Underlag fr\xc3\xa5n leverant\xc3\xb6rer",
       "/media/anna/Extern disk med s\xc3\xa4kerhetskopior/Foton/2019/Resor/"
       "Lofoten/Reine/Vandringen upp p\xc3\xa5 Reinebringen i dimma"});
}

}  // namespace

// Pairs each picture's name with a function that builds its window. Nothing is created here: a
// window and its presenter come into being only when the function is called.
std::vector<picture> backup_windows_pictures() {
  return {{"transfer_queue_scanning", Scanning},
          {"transfer_queue_uploading", Uploading},
          {"transfer_queue_1_queued_file", [] { return Queued(1, true); }},
          {"transfer_queue_over_1000_queued", [] { return Queued(1234, true); }},
          {"transfer_queue_upload_nothing_queued", NothingQueued},
          {"transfer_queue_upload_history", History},
          {"transfer_queue_downloads", Downloads},
          {"transfer_queue_downloads_empty", EmptyDownloads},
          {"transfer_queue_download_links", [] { return EveryDownloadLink(); }},
          {"transfer_queue_download_history",
           [] {
             TransferQueueFrame* frame = EveryDownloadLink();
             // The same window as in the picture before, switched to its finished downloads, one
             // of which failed.
             Click(frame->GetParts().download_show_complete);
             return frame;
           }},
          {"transfer_queue_web_downloads", WebDownloads},
          {"transfer_queue_idle", Idle},
          {"folder_selection_empty", [] { return Folders({}); }},
          {"folder_selection", [] { return Folders(kFolders); }},
          {"folder_selection_several_selected", SeveralSelected},
          {"folder_selection_long_paths", LongPaths}};
}

}  // namespace gallery
