#ifndef UI_FRAMES_RESTORE_RESTORE_FRAME_H_
#define UI_FRAMES_RESTORE_RESTORE_FRAME_H_

#include <wx/frame.h>
#include <wx/timer.h>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "notification_manager.h"
#include "ui/frames/restore/folder_view.h"
#include "ui/frames/restore/presenter.h"
#include "ui/frames/restore/view.h"

class AdvancedButton;
class ColumnsView;
class Drawable;
class ImagePanel;
class ScrollPanel;
class wxBoxSizer;
class wxMenu;
class wxPanel;
class wxSizeEvent;
class wxStaticText;

namespace ui {
class PulseAnimation;
}  // namespace ui

// The restore window: a header with Refresh and Restore, a breadcrumb of the opened folders
// and a row of browser columns, the device list first. While the cache loads, a pulse ring
// covers it (Loading); every cache state shows the browser again at the device list
// (Browsing).
class RestoreFrame : public wxFrame, public restore::View, public FolderViewManager {
 public:
  struct Options {
    // Shows the transfer-queue window on its download tab, after a restore has started.
    std::function<void()> show_download_queue;
    // When no cache state has come by then, Loading offers Refresh again: a refresh that
    // failed before the window opened would otherwise leave it loading for good.
    std::chrono::milliseconds loading_patience{std::chrono::seconds(5)};
  };

  // The pop-up of a "..." crumb: one item per level from the crumb's own to the deepest, each
  // with an id reserved for as long as the menu lives.
  class CrumbMenu {
   public:
    CrumbMenu();
    ~CrumbMenu();
    CrumbMenu(const CrumbMenu&) = delete;
    CrumbMenu& operator=(const CrumbMenu&) = delete;

    wxMenu& menu() { return *menu_; }
    // (item id, level) in menu order.
    const std::vector<std::pair<int, size_t>>& items() const { return items_; }
    void Add(const wxString& label, size_t level);

   private:
    std::unique_ptr<wxMenu> menu_;
    std::vector<std::pair<int, size_t>> items_;
  };

  // Not shown by the constructor.
  RestoreFrame(restore::Presenter& presenter, Options options);
  ~RestoreFrame() override;

  void OnCacheReady() override;
  void RefreshLists() override;
  void OnRestoreQueued() override;
  void OnFolderSelected(long long id, unsigned column) override;
  void StartSmallAnimation() override;
  void StopSmallAnimation() override;

  void RefreshBreadcrumb();
  std::unique_ptr<CrumbMenu> BuildCrumbMenu(size_t first_level);

  // What the window shows, for tests and the gallery.
  bool IsLoading() const;
  int GetDepth() const { return depth_; }
  const std::vector<long long>& GetPath() const { return path_; }
  const std::vector<ColumnsView*>& GetColumns() const { return columns_; }
  const std::vector<AdvancedButton*>& GetCrumbs() const { return crumbs_; }
  const std::vector<Drawable*>& GetSeparators() const { return separators_; }
  AdvancedButton* GetRefreshButton() const { return refresh_; }
  AdvancedButton* GetRestoreButton() const { return restore_; }
  wxPanel* GetHeader() const { return header_; }

 private:
  void EnterLoading();
  // Over the whole window, or below the header once the header is shown in Loading.
  void PlaceLoader();
  void OnRefresh();
  void OnRestore();
  void OnSize(wxSizeEvent& event);
  void OnCrumb(size_t index);
  void Relabel();
  void SizeHeaderButtons();
  AdvancedButton* MakeCrumb(const wxString& text);
  // The last component of the folder's path; for level 0 without the device prefix.
  wxString CrumbLabel(size_t level, bool strip_device_prefix);

  restore::Presenter& presenter_;
  wxStaticText* description_;
  wxPanel* breadcrumb_;
  ScrollPanel* column_area_;
  wxBoxSizer* columns_sizer_;
  std::vector<long long> path_;
  std::vector<AdvancedButton*> crumbs_;
  std::vector<Drawable*> separators_;
  std::vector<ColumnsView*> columns_;
  wxPanel* header_;
  ImagePanel* header_image_;
  AdvancedButton* refresh_;
  AdvancedButton* restore_;
  ui::PulseAnimation* small_ring_;
  ui::PulseAnimation* loader_;
  qor::notification_manager notifications_;
  wxBoxSizer* breadcrumb_sizer_;
  Options options_;
  int depth_ = 0;
  wxFont crumb_font_;
  wxTimer loading_timer_;
};

#endif  // UI_FRAMES_RESTORE_RESTORE_FRAME_H_
