/*
 * Turns file events from the watched folders into entries of the upload and delete queues. Start
 * has the poster create the watchers; OnFSEvent drops ignored names and passes the rest to the
 * serial worker, where HandleChange looks at the disk and queues the path. Each such change also
 * feeds a debounced stream, whose subscriber calls OnQueuesChanged to ask for the transfers. Work
 * thus crosses threads, and enabled_, alive_ and the wake gate keep late calls from acting on a
 * stopped or destroyed service.
 */
#include "service/sync_service.h"

#include <sys/stat.h>
#include <wx/thread.h>

#include <exception>
#include <utility>

#include "cloud/cloud_name.h"
#include "cloud_cache/queue_mapper.h"
#include "core/session/app_session.h"
#include "fs.h"
#include "log.h"
#include "sql_transaction.h"
#include "ui/main_thread.h"

namespace {

// Each further change restarts this delay: changes at 0, 400 and 900 ms lead to one call at about
// 1900 ms.
constexpr auto kWakeUpDelay = std::chrono::milliseconds(1000);

const char* event_name(int type) {
  switch (type) {
    case qor::fs_created:
      return "Created";
    case qor::fs_removed:
      return "Removed";
    case qor::fs_modified:
      return "Modified";
    case qor::fs_moved_to:
      return "Move to";
    case qor::fs_moved_from:
      return "Moved from";
    default:
      return "";
  }
}

// `nothing` also covers links, sockets, devices and paths lstat fails on, so HandleChange treats
// these like a vanished path.
enum class kind { nothing, file, folder };

// What is at the path itself: a symbolic link is not followed, since the scan's walk never
// follows one either, and a file uploaded here would be marked for deletion by the next scan.
kind kind_at(const qor::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return kind::nothing;
  if (S_ISREG(st.st_mode)) return kind::file;
  if (S_ISDIR(st.st_mode)) return kind::folder;
  return kind::nothing;
}

}  // namespace

SyncService::SyncService(Session& session, qor::fs& fs, qor::sqlitedb& db, qor::queue_mapper& queue,
                         Hooks hooks)
    : session_(session),
      fs_(fs),
      db_(db),
      ignore_list_{".DS_Store", ".desktop.ini", "thumbs.db", "Thumbs.db"},
      queue_(queue),
      hooks_(std::move(hooks)),
      worker_(std::make_unique<SerialWorker>()) {
  // The subscriber runs on another thread and shares ownership of the gate, so it can still lock
  // and test it when the service is gone; `this` is used only while the gate is open.
  std::shared_ptr<WakeGate> gate = wake_gate_;
  wake_subscription_ = changes_.get_observable()
                           .debounce(kWakeUpDelay, rx::observe_on_new_thread())
                           .subscribe([this, gate](int) {
                             std::lock_guard<std::mutex> lock(gate->mutex);
                             if (gate->open) OnQueuesChanged();
                           });
}

SyncService::~SyncService() {
  // The order matters. The watchers go first because their events post to the worker, and the
  // worker's last jobs still use the queue and changes_. Taking the gate's mutex then waits out an
  // OnQueuesChanged in progress, and a wake-up still in its delay finds the gate closed and does
  // nothing.
  DestroyWatchers();
  worker_.reset();  // runs what the watchers reported, then joins
  {
    std::lock_guard<std::mutex> lock(wake_gate_->mutex);
    wake_gate_->open = false;
  }
  wake_subscription_.unsubscribe();
}

SyncService::Hooks SyncService::GuiHooks(std::function<void()> notify_upload) {
  Hooks hooks;
  hooks.poster = [](std::function<void()> fn) { dispatch_async_main(fn); };
  hooks.on_gui_thread = [] { return wxIsMainThread(); };
  hooks.notify_upload = std::move(notify_upload);
  return hooks;
}

bool SyncService::IsEnabled() { return enabled_.load(); }

void SyncService::Start() {
  enabled_ = true;
  if (!session_.is_logged_in()) {
    QOR_LOG_ERROR("Cant start service, user is not logged in.");
    return;
  }
  if (session_.is_offline()) QOR_LOG_WARN("Starting sync service, session is offline!");
  // A copy taken under the settings lock: this may run on a pool worker.
  const std::unordered_set<std::string> set = session_.CopyUserSettings().GetFoldersToBackup();
  std::vector<std::string> folders(set.begin(), set.end());
  std::weak_ptr<int> alive = alive_;
  // This may run after the service was destroyed or stopped again: the weak pointer catches the
  // first case, enabled_ the second.
  hooks_.poster([this, alive, folders] {
    if (alive.expired() || !enabled_) return;
    CreateWatchers(folders);
  });
}

// On the GUI thread the watchers are gone on return, elsewhere only once the posted call has run.
// Jobs already given to the worker still run; WaitForPendingWork waits for those.
void SyncService::Stop() {
  enabled_ = false;
  if (hooks_.on_gui_thread()) {
    DestroyWatchers();
    return;
  }
  std::weak_ptr<int> alive = alive_;
  hooks_.poster([this, alive] {
    if (!alive.expired()) DestroyWatchers();
  });
}

// Off the GUI thread both halves are posted, so this relies on the poster keeping their order;
// reversed, the destroy would remove the new watchers.
void SyncService::Restart() {
  QOR_LOG_INFO("Restarting service");
  Stop();
  Start();
}

// No lock guards the handler, so it has to be set before watchers can report, or on the thread
// they report on.
void SyncService::SetRescanHandler(std::function<void(const std::string&)> handler) {
  rescan_handler_ = std::move(handler);
}

bool SyncService::WaitForPendingWork(std::chrono::milliseconds timeout) {
  return worker_->WaitIdle(timeout);
}

void SyncService::CreateWatchers(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    if (!fs_.dir_exists(folder)) {
      QOR_LOG_ERROR("Directory {}, does not exist, not creating watcher", folder);
      continue;
    }
    // An earlier watcher of the same folder is replaced, so two starts in a row do not leave two
    // of them reporting each change.
    auto found = watchers_.find(folder);
    if (found != watchers_.end()) {
      found->second->Destroy();
      watchers_.erase(found);
    }
    qor::fs_watcher_options options;
    options.poster = hooks_.poster;
    options.latency = hooks_.latency;
    options.on_rescan_needed = [this, folder] { OnRescanNeeded(folder); };
    try {
      watchers_[folder] = qor::fs_watcher::create_for(
          folder, [this](const qor::fs_event& event) { OnFSEvent(event); }, std::move(options));
    } catch (const std::exception& e) {
      QOR_LOG_ERROR("Cannot watch \"{}\": {}", folder, e.what());
      continue;
    }
    QOR_LOG_INFO("Created watcher for \"{}\"", folder);
  }
}

void SyncService::DestroyWatchers() {
  for (auto& entry : watchers_) entry.second->Destroy();
  watchers_.clear();
}

void SyncService::OnRescanNeeded(const std::string& folder) {
  QOR_LOG_WARN("Changes below \"{}\" may have been missed, rescanning it", folder);
  if (rescan_handler_) rescan_handler_(folder);
}

void SyncService::OnFSEvent(const qor::fs_event& event) {
  QOR_LOG_DEBUG("Event: {} Path: {}", event_name(event.type), event.path.str());
  const std::string name = event.path.get_name_u8();
  for (const std::string& ignored : ignore_list_) {
    if (name == ignored) {
      QOR_LOG_DEBUG("Skipped file, in ignore list");
      return;
    }
  }
  // The event's path lives only for this call.
  qor::path path = event.path;
  const int type = event.type;
  // Disk and database work is left to the worker, which keeps the reporting thread free and
  // handles the events in the order they came.
  worker_->Post([this, path, type] { HandleChange(path, type); });
}

// What is on disk now decides, not what the event said: a file reported removed but since written
// again is uploaded, and one reported created but already gone goes to the delete queue. `type`
// matters only for folders.
void SyncService::HandleChange(const qor::path& path, int type) {
  switch (kind_at(path)) {
    case kind::file:
      if (fs_.get_file_size(path) == 0) {
        QOR_LOG_DEBUG("File size == 0, skipped");
        return;
      }
      queue_.add_to_upload_queue(path, 0);
      break;
    case kind::folder:
      // A folder reported removed or modified that still exists changes nothing.
      if (type != qor::fs_created && type != qor::fs_moved_to && type != qor::fs_moved_from) {
        return;
      }
      QueueFolder(path);
      break;
    case kind::nothing: {
      // Under its altered name such a path would stand for another file's cloud copy.
      if (qor::cloud_name_fault(path) != nullptr) {
        QOR_LOG_DEBUG("Vanished path the cloud cannot name, nothing to trash");
        return;
      }
      // A vanished folder matches no cached file; its files come one by one.
      const std::string device = session_.GetSettings().GetDeviceName();
      queue_.add_to_delete_queue(session_.make_cloud_path(device, path));
      break;
    }
  }
  // The early returns above skip this signal. The 0 carries no meaning; the subscriber ignores its
  // argument.
  changes_.get_subscriber().on_next(0);
}

void SyncService::QueueFolder(const qor::path& folder) {
  // One transaction spans the walk, so the folder's files are committed together instead of one by
  // one.
  qor::sql_transaction transaction(db_);
  fs_.ls_files(folder, [this](const qor::path& file) {
    const std::string name = file.get_name_u8();
    // OnFSEvent compared only the folder's own name, so the files inside are checked here. The
    // return skips one file and the walk goes on.
    for (const std::string& ignored : ignore_list_) {
      if (name == ignored) return;
    }
    if (fs_.get_file_size(file) == 0) {
      QOR_LOG_DEBUG("File size == 0, skipped");
      return;
    }
    queue_.add_to_upload_queue(file, 0);
  });
  transaction.commit();
}

// Runs with the gate's mutex held, so notify_upload must not destroy the service: the destructor
// would wait for the same mutex. The counts are those after the delay and may be zero if the
// queues were emptied meanwhile.
void SyncService::OnQueuesChanged() {
  const uint64_t uploads = queue_.get_upload_queue_count();
  const uint64_t deletes = queue_.get_delete_queue_count();
  QOR_LOG_INFO("Watcher changes made, {} to upload, {} to delete", uploads, deletes);
  if ((uploads != 0 || deletes != 0) && hooks_.notify_upload) hooks_.notify_upload();
}
