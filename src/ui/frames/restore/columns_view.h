#ifndef UI_FRAMES_RESTORE_COLUMNS_VIEW_H_
#define UI_FRAMES_RESTORE_COLUMNS_VIEW_H_

#include <wx/panel.h>

#include <string>
#include <vector>

#include "cloud_cache/cloud_fs_entry.h"
#include "core/asset_manager.h"
#include "ui/frames/restore/folder_view.h"
#include "ui/frames/restore/presenter.h"
#include "ui/recycle_model.h"

class wxCheckBox;
class wxCommandEvent;
class wxMouseEvent;
class wxStaticText;

namespace ui {
class RecyclePanel;
class StaticImage;
}  // namespace ui

// The rows of one column: the device list (-1) or one folder's entries, folders first.
class FolderViewModel : public ui::RecycleModel {
 public:
  FolderViewModel(restore::Presenter& presenter, FolderView* view);

  unsigned GetCount() override;
  void SetDataForRow(unsigned row, wxPanel* panel) override;
  wxPanel* CreatePanel(wxWindow* parent) override;

  // Reads the folder (or the device list for -1) anew; nothing is selected then.
  void SetFolderId(long long id);
  long long GetFolderId() const { return folder_id_; }
  // A row was clicked: a folder opens in the next column, a file is only highlighted.
  void OnSelectedChange(long long id, bool is_folder);
  void OnSelectedFileForRestore(long long id, bool value);
  void OnSelectedFolderForRestore(const std::string& path, bool value);

  const std::vector<qor::cloud_fs_entry>& GetEntries() const { return entries_; }
  long long GetSelectedId() const { return selected_id_; }
  // Folder and file ids come from different tables, so a folder and a file may share one.
  bool IsSelected(const qor::cloud_fs_entry& entry) const;

  // The name a row shows for a cloud path: its last component, and in the device list
  // without the device prefix up to the first '_'.
  static wxString DisplayName(const std::string& path, bool in_device_list);

 private:
  restore::Presenter& presenter_;
  long long folder_id_ = -1;
  bool in_folder_ = false;
  FolderView* view_;
  long long selected_id_ = -1;
  bool selected_is_folder_ = false;
  std::vector<qor::cloud_fs_entry> entries_;
};

// One row: check box, icon, name and, for files, the size. It keeps a copy of the entry it
// shows, so an event queued before the column reloaded never reaches a freed listing.
class FolderViewRow : public wxPanel {
 public:
  FolderViewRow(wxWindow* parent, FolderViewModel* model, int icon_width);

  void SetValueFromEntry(const qor::cloud_fs_entry& entry, const wxString& name, bool selected);

  const qor::cloud_fs_entry& GetEntry() const { return entry_; }
  wxCheckBox* GetCheckBox() const { return check_; }
  wxString GetName() const;
  wxString GetSizeText() const;
  AssetID GetIcon() const { return icon_id_; }
  bool IsSelected() const { return selected_; }

  // The icon of a folder of this `Dir` type; types without one of their own get the folder.
  static AssetID FolderIcon(int type);

 private:
  void OnClick(wxMouseEvent& event);
  void OnMark(wxCommandEvent& event);
  void SetIcon(AssetID id);

  wxStaticText* name_;
  wxStaticText* size_;
  wxCheckBox* check_;
  ui::StaticImage* icon_;
  FolderViewModel* model_;
  qor::cloud_fs_entry entry_;
  bool bound_ = false;
  bool selected_ = false;
  AssetID icon_id_ = ASSET_FOLDER_CLOSED;
};

// One column of the restore browser: a recycling list of one folder's entries and a count
// line below it.
class ColumnsView : public wxPanel, public FolderView {
 public:
  ColumnsView(wxWindow* parent, restore::Presenter& presenter, int column,
              FolderViewManager* manager, const wxPoint& position);
  ~ColumnsView() override;

  // Shows a folder, or the device list for -1, with its count line.
  void SetFolderID(long long id);
  // Reads the folder shown again, after marks changed; the count line stays.
  void ReloadData();
  void OnFolderSelected(long long id) override;
  void RefreshData() override;
  long long GetFolderId() const { return folder_id_; }

  const FolderViewModel& GetModel() const { return model_; }
  wxString GetCountText() const;
  // The row windows that show an entry now, top to bottom.
  std::vector<FolderViewRow*> GetShownRows() const;

 private:
  wxStaticText* count_;
  long long folder_id_ = -1;
  restore::Presenter& presenter_;
  ui::RecyclePanel* list_;
  FolderViewModel model_;
  FolderViewManager* manager_;
  int column_;
};

#endif  // UI_FRAMES_RESTORE_COLUMNS_VIEW_H_
