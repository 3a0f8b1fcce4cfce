#ifndef UI_FRAMES_RESTORE_FOLDER_VIEW_H_
#define UI_FRAMES_RESTORE_FOLDER_VIEW_H_

// One column of the restore browser, as its rows see it.
class FolderView {
 public:
  virtual ~FolderView() = default;

  // The folder row with this id was clicked in this column.
  virtual void OnFolderSelected(long long id) = 0;
  // Re-binds the column's visible rows, for instance after the highlighted row changed.
  virtual void RefreshData() = 0;
};

// The restore window, as its columns see it.
class FolderViewManager {
 public:
  virtual ~FolderViewManager() = default;

  // Opens the folder in the column right of `column`; -1 goes back to the device list.
  virtual void OnFolderSelected(long long id, unsigned column) = 0;
};

#endif  // UI_FRAMES_RESTORE_FOLDER_VIEW_H_
