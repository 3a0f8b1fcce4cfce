/*
 * Edits the set of backup folders on screen and hands it over whole when the user confirms. Stored
 * folders, the directory dialog and dropped paths all enter through AddFolderToList, which keeps
 * the rows free of nesting. The rows are the only record of the edit: GetFolders reads them back
 * and OnOk sends them on, while cancelling sends nothing. Dropped files go from the drop target to
 * the presenter after one question, without waiting for "OK".
 */
#include "ui/frames/folder_selection/folder_selection_frame.h"

#include <wx/dirdlg.h>
#include <wx/filefn.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/config.h"
#include "core/theme.h"
#include "log.h"
#include "string_utils.h"
#include "ui/advanced_button.h"
#include "ui/dialog_frame.h"
#include "ui/main_thread.h"
#include "ui/text.h"

namespace {

constexpr long kFrameStyle =
    wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER | wxFULL_REPAINT_ON_RESIZE;
const wxSize kSize(600, 400);
constexpr int kButtonHeight = 35;

wxString HintText() {
  return wxGetTranslation(
      "Drag and drop the folders you want to be backuped on the list, or click the \"Add\" "
      "button.");
}

std::optional<wxString> ChooseWithDialog() {
  wxDirDialog dialog(nullptr, wxGetTranslation("Choose input directory"), "",
                     wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return dialog.GetPath();
}

// Whether `inner` lies inside `outer`: it begins with `outer` and a separator.
bool LiesInside(const wxString& inner, const wxString& outer) {
  // An empty `outer` would give the prefix "/" and so seem to hold every absolute path.
  if (outer.empty()) return false;
  // The root already ends with its separator.
  const wxString prefix = outer.EndsWith("/") ? outer : outer + "/";
  // The separator in the prefix keeps siblings apart: "/home/ann2" does not start with
  // "/home/ann/", but "/home/ann/docs" does. The length test stops the root from lying inside
  // itself.
  return inner.length() > prefix.length() && inner.StartsWith(prefix);
}

}  // namespace

FolderSelectionFrame::FolderSelectionFrame(wxWindow* parent, folder_selection::Presenter& presenter,
                                           DirectoryChooser choose_directory)
    : wxFrame(parent, wxID_ANY, wxGetTranslation("Automatic Backup Selection"), wxDefaultPosition,
              wxDefaultSize, kFrameStyle, "frame"),
      presenter_(presenter),
      choose_directory_(choose_directory ? std::move(choose_directory)
                                         : DirectoryChooser(ChooseWithDialog)) {
  SetBackgroundColour(Theme::GetColour(UI_BACKGROUND));
  SetSize(kSize);
  SetMinSize(kSize);

  hint_ = new wxStaticText(this, wxID_ANY, HintText());
  hint_->SetForegroundColour(Theme::GetColour(UI_TEXT));
  list_ = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                         wxLC_REPORT | wxLC_NO_HEADER | wxBORDER_THEME);
  list_->SetBackgroundColour(Theme::GetColour(UI_LIST_BACKGROUND));
  list_->SetForegroundColour(Theme::GetColour(UI_TEXT));
  // The list takes ownership of the drop target and deletes it. The target's bare frame pointer is
  // good for that long, because the list is a child of this frame.
  list_->SetDropTarget(new FolderDragNDropTarget(this, presenter_));
  ok_ = MakeButton();
  cancel_ = MakeButton();
  remove_ = MakeButton();
  add_ = MakeButton();

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(add_, 0, wxLEFT, 5);
  buttons->Add(remove_, 0, wxLEFT, 5);
  buttons->AddStretchSpacer(1);
  buttons->Add(ok_, 0, wxRIGHT, 5);
  buttons->Add(cancel_, 0, wxRIGHT, 5);

  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(hint_, 0, wxEXPAND | wxTOP | wxLEFT, 10);
  column->AddSpacer(10);
  column->Add(list_, 1, wxEXPAND | wxLEFT | wxRIGHT, 5);
  column->AddSpacer(10);
  column->Add(buttons, 0, wxEXPAND | wxBOTTOM, 5);
  SetSizer(column);
  // The buttons were made without text, so this first call gives them their labels. It needs all
  // the controls and the sizer in place.
  Relabel();

  // The relabelling is posted: it finds out then whether the window is still there.
  notifications_.add_observer("LANG_CHANGE", [this](int) {
    wxWeakRef<FolderSelectionFrame> self(this);
    dispatch_async_main([self] {
      if (self) self->Relabel();
    });
  });

  QOR_LOG_DEBUG("Filling selected list");
  // ClearAll drops the columns as well as the rows, and a report list needs a column before it can
  // show items, so the column is inserted before the filling starts.
  list_->ClearAll();
  list_->InsertColumn(0, "", wxLIST_FORMAT_LEFT, wxLIST_AUTOSIZE);
  // The rows come in no fixed order, as the source is an unordered set. A stored set with nested
  // folders shrinks here: "/a" and "/a/b" show as "/a" alone, and "OK" then stores just that.
  for (const std::string& folder : presenter_.GetSelectedFolders()) {
    AddFolderToList(ui::FromUtf8Lossy(folder));
  }

  add_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAdd(); });
  remove_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRemove(); });
  ok_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); });
  cancel_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(false); });
}

FolderSelectionFrame::~FolderSelectionFrame() = default;

AdvancedButton* FolderSelectionFrame::MakeButton() {
  auto* button = new AdvancedButton(this, wxID_ANY, "");
  button->SetBackgroundColour(Theme::GetColour(UI_PRIMARY));
  button->SetTextColour(Theme::GetColour(UI_PRIMARY_TEXT));
  button->SetHoverColor(Theme::GetColour(UI_PRIMARY_HOVER));
  return button;
}

void FolderSelectionFrame::Relabel() {
  hint_->SetLabel(HintText());
  const std::pair<AdvancedButton*, const char*> labels[] = {
      {ok_, "OK"}, {cancel_, "Cancel"}, {remove_, "Remove"}, {add_, "Add"}};
  for (const auto& [button, label] : labels) {
    button->SetText(wxGetTranslation(label));
    // The width is read after SetText, so that a button resized for its new label keeps that width
    // as its minimum.
    button->SetMinSize(wxSize(button->GetSize().GetWidth(), kButtonHeight));
  }
  SetTitle(wxGetTranslation("Automatic Backup Selection"));
  Layout();
}

// One pass both looks for a reason to refuse the folder and drops the rows it replaces. With
// "/a/b", "/a/c" and "/d" listed, adding "/a" deletes the first two and appends itself after "/d".
// A refusal cannot follow a deletion: a row inside `folder` and another row holding `folder` would
// already be nested in each other.
void FolderSelectionFrame::AddFolderToList(wxString folder) {
  long row = 0;
  while (row < list_->GetItemCount()) {
    const wxString listed = list_->GetItemText(row);
    if (folder == listed || LiesInside(folder, listed)) {
      QOR_LOG_DEBUG("This folder is already selected or contained in a folder that is synced.");
      return;
    }
    if (LiesInside(listed, folder)) {
      list_->DeleteItem(row);
      // The next row has moved up into this index, so `row` must not advance or that row would be
      // skipped.
      continue;
    }
    ++row;
  }
  list_->InsertItem(list_->GetItemCount(), folder);
  // Fits the column to its longest row. This has to follow the insertion to take the new path into
  // account.
  list_->SetColumnWidth(0, wxLIST_AUTOSIZE);
}

std::vector<wxString> FolderSelectionFrame::GetFolders() const {
  std::vector<wxString> folders;
  for (long row = 0; row < list_->GetItemCount(); ++row) folders.push_back(list_->GetItemText(row));
  return folders;
}

void FolderSelectionFrame::OnAdd() {
  if (const std::optional<wxString> chosen = choose_directory_()) AddFolderToList(*chosen);
}

void FolderSelectionFrame::OnRemove() {
  for (;;) {
    // The search starts from the top each time because a deletion shifts the later rows: with rows
    // 1 and 2 selected, deleting row 1 makes the other one row 1. The result is -1 when no
    // selection is left.
    const long row = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (row < 0) return;
    QOR_LOG_DEBUG("Removing \"{}\" from the list", list_->GetItemText(row).utf8_string());
    list_->DeleteItem(row);
  }
}

// An empty list is passed on as an empty set, which deselects every folder. An unchanged set is
// recognised by the presenter and causes no work.
void FolderSelectionFrame::OnOk() {
  std::unordered_set<std::string> folders;
  for (const wxString& folder : GetFolders()) folders.insert(folder.utf8_string());
  presenter_.SelectFoldersForBackup(folders);
  Close(false);
}

FolderDragNDropTarget::FolderDragNDropTarget(FolderSelectionFrame* frame,
                                             folder_selection::Presenter& presenter)
    : frame_(frame), presenter_(presenter) {}

bool FolderDragNDropTarget::OnDrop(wxCoord, wxCoord) { return true; }

// Folders are added at once, whatever the answer to the question about files. Paths that are
// neither an existing folder nor an existing file are passed over. A file is offered even when it
// lies in a listed folder, as the list is not consulted for files.
bool FolderDragNDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& filenames) {
  std::vector<std::wstring> files;
  for (const wxString& path : filenames) {
    if (wxDirExists(path)) {
      frame_->AddFolderToList(path);
    } else if (wxFileExists(path)) {
      // UTF-16 code units, as the services take wide text.
      files.push_back(qor::to_utf16_str(path.utf8_string()));
    }
  }
  if (files.empty()) return true;
  const wxString message = wxString::Format(
      wxGetTranslation("You have dropped %d file(s), do you want to add them to the upload queue?"),
      static_cast<int>(files.size()));
  DialogFrame dialog(message, wxString::FromUTF8(config::APP_NAME),
                     DIALOG_YES | DIALOG_NO | DIALOG_YES_DEFAULT);
  if (dialog.ShowModal() == DIALOG_YES) presenter_.QueueFilesForUpload(files);
  return true;
}
