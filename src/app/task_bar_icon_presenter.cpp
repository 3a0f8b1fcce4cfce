/*
 * Turns the tray's requests into calls on the session and the services, which it holds by
 * reference and which must therefore outlive it.
 */
#include "app/task_bar_icon_presenter.h"

#include "cloud/session_manager.h"
#include "service/backup_service.h"
#include "service/cloud_io_service.h"
#include "service/sync_service.h"

TaskBarIconPresenter::TaskBarIconPresenter(Session& session, qor::session_manager& session_manager,
                                           SyncService& sync, BackupService& backup,
                                           CloudIOService& io, CacheService& cache)
    : session_(session),
      session_manager_(session_manager),
      sync_(sync),
      backup_(backup),
      io_(io),
      cache_(cache) {}

Session& TaskBarIconPresenter::GetSession() { return session_; }

// Either one counts, so during a scan, before any folder is watched, the switch already reads as
// on and choosing it stops the work instead of starting a second run.
bool TaskBarIconPresenter::IsSyncEnabled() { return sync_.IsEnabled() || backup_.IsActive(); }

void TaskBarIconPresenter::EnableSync() { backup_.StartBackup(); }

void TaskBarIconPresenter::DisableSync() {
  backup_.CancelOngoingBackup();
  sync_.Stop();
  io_.InterruptUpload();
}

void TaskBarIconPresenter::Logout() { session_manager_.logout(); }
