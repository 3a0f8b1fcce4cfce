#ifndef UI_FRAMES_FOLDER_SELECTION_FOLDER_SELECTION_FRAME_H_
#define UI_FRAMES_FOLDER_SELECTION_FOLDER_SELECTION_FRAME_H_

#include <wx/dnd.h>
#include <wx/frame.h>

#include <functional>
#include <optional>
#include <vector>

#include "notification_manager.h"
#include "ui/frames/folder_selection/presenter.h"

class AdvancedButton;
class wxListCtrl;
class wxStaticText;

// The window in which the user chooses the folders that are backed up automatically: a list of
// the chosen folders, filled from the presenter, that takes folders from a directory dialog or
// dropped on it; "OK" hands the whole list to the presenter. The list never holds a folder twice
// nor one that lies inside another. Files dropped on it are offered for upload at once. Built
// hidden; GUI thread only.
class FolderSelectionFrame : public wxFrame {
 public:
  // Asks the user for a folder; nothing when the user cancels.
  using DirectoryChooser = std::function<std::optional<wxString>()>;

  // Empty `choose_directory`: the toolkit's directory dialog.
  FolderSelectionFrame(wxWindow* parent, folder_selection::Presenter& presenter,
                       DirectoryChooser choose_directory = {});
  ~FolderSelectionFrame() override;

  // Adds `folder` unless it is listed or lies inside a listed folder; listed folders that lie
  // inside it go. A folder lies inside another when its path begins with the other's followed
  // by '/' (compared exactly; the root "/" holds every other folder).
  void AddFolderToList(wxString folder);

  // The rows, in list order; for tests.
  std::vector<wxString> GetFolders() const;
  wxListCtrl* GetList() const { return list_; }
  AdvancedButton* GetOkButton() const { return ok_; }
  AdvancedButton* GetCancelButton() const { return cancel_; }
  AdvancedButton* GetRemoveButton() const { return remove_; }
  AdvancedButton* GetAddButton() const { return add_; }
  wxStaticText* GetHint() const { return hint_; }

 private:
  AdvancedButton* MakeButton();
  void Relabel();
  void OnAdd();
  void OnRemove();
  void OnOk();

  wxStaticText* hint_;
  wxListCtrl* list_;
  folder_selection::Presenter& presenter_;
  AdvancedButton* ok_;
  AdvancedButton* cancel_;
  AdvancedButton* remove_;
  AdvancedButton* add_;
  qor::notification_manager notifications_;
  DirectoryChooser choose_directory_;
};

// Takes folders and files dropped on the folder list: folders join the list, files are offered
// for upload in one question.
class FolderDragNDropTarget : public wxFileDropTarget {
 public:
  FolderDragNDropTarget(FolderSelectionFrame* frame, folder_selection::Presenter& presenter);

  // Anywhere on the list.
  bool OnDrop(wxCoord x, wxCoord y) override;
  bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& filenames) override;

 private:
  FolderSelectionFrame* frame_;
  folder_selection::Presenter& presenter_;
};

#endif  // UI_FRAMES_FOLDER_SELECTION_FOLDER_SELECTION_FRAME_H_
