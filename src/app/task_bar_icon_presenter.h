#ifndef APP_TASK_BAR_ICON_PRESENTER_H_
#define APP_TASK_BAR_ICON_PRESENTER_H_

#include "app/task_bar_icon_view.h"

class BackupService;
class CacheService;
class CloudIOService;
class SyncService;

namespace qor {
class session_manager;
}  // namespace qor

// What the tray menu does to the services: the automatic-backup switch and logging out. The
// menu reads the session through it. GUI thread.
class TaskBarIconPresenter : public task_bar_icon::Presenter {
 public:
  // The cache service is kept for the menu's later needs and not used.
  TaskBarIconPresenter(Session& session, qor::session_manager& session_manager, SyncService& sync,
                       BackupService& backup, CloudIOService& io, CacheService& cache);
  TaskBarIconPresenter(const TaskBarIconPresenter&) = delete;
  TaskBarIconPresenter& operator=(const TaskBarIconPresenter&) = delete;

  Session& GetSession() override;
  bool IsSyncEnabled() override;
  // A backup run over the user's folders, which ends by watching them.
  void EnableSync() override;
  // Cancels the scan, stops watching and interrupts the uploads, in that order.
  void DisableSync() override;
  // The session state that follows does the rest.
  void Logout() override;

  // Nothing reads the view; kept so the icon can be given one.
  void SetView(task_bar_icon::View* view) { view_ = view; }

 private:
  Session& session_;
  qor::session_manager& session_manager_;
  SyncService& sync_;
  BackupService& backup_;
  CloudIOService& io_;
  CacheService& cache_;
  task_bar_icon::View* view_ = nullptr;
};

#endif  // APP_TASK_BAR_ICON_PRESENTER_H_
