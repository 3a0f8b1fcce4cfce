#ifndef UI_FRAMES_RESTORE_VIEW_H_
#define UI_FRAMES_RESTORE_VIEW_H_

namespace restore {

// The restore window as its presenter sees it. Called on the GUI thread only.
class View {
 public:
  virtual ~View() = default;

  // The cache changed (a refresh or a backup scan started or ended, or a restore was queued):
  // show the browser again from the device list.
  virtual void OnCacheReady() = 0;
  // A mark was stored: re-read the columns shown.
  virtual void RefreshLists() = 0;
  // The marked files are queued for download.
  virtual void OnRestoreQueued() = 0;
  // The restore button gives way to a small ring while a restore waits for its marks.
  virtual void StartSmallAnimation() = 0;
  virtual void StopSmallAnimation() = 0;
};

}  // namespace restore

#endif  // UI_FRAMES_RESTORE_VIEW_H_
