#ifndef APP_COMPOSITION_H_
#define APP_COMPOSITION_H_

#include <chrono>
#include <string>

#include "app/login_name_tracker.h"
#include "app/task_bar_icon_presenter.h"
#include "ccmcrypt_handler_impl.h"
#include "cloud/chunked_uploader.h"
#include "cloud/cloud_fs_api_impl.h"
#include "cloud/encrypted_downloader.h"
#include "cloud/scan_api_impl.h"
#include "cloud/session_api_impl.h"
#include "cloud/session_manager_impl.h"
#include "cloud/threaded_uploader.h"
#include "cloud/unencrypted_downloader.h"
#include "cloud/updater_linux.h"
#include "cloud_cache/cache_schema.h"
#include "cloud_cache/entry_mapper.h"
#include "cloud_cache/history_mapper.h"
#include "cloud_cache/queue_mapper.h"
#include "core/session/app_session.h"
#include "core/settings/settings_io_impl.h"
#include "curl_http.h"
#include "fs_impl.h"
#include "rebased_http.h"
#include "scheduler_impl.h"
#include "service/backup_service.h"
#include "service/cache_service.h"
#include "service/cloud_io_service.h"
#include "service/locale_service_impl.h"
#include "service/single_instance_service.h"
#include "service/startup_service.h"
#include "service/sync_service.h"
#include "sqlitedb.h"
#include "thread_pool_impl.h"
#include "ui/frames/folder_selection/folder_selection_presenter.h"
#include "ui/frames/login/login_presenter.h"
#include "ui/frames/restore/restore_presenter.h"
#include "ui/frames/settings/settings_presenter.h"
#include "ui/frames/transfer_queue/transfer_queue_presenter.h"
#include "ui/frames/update/update_presenter.h"
#include "ui/frames/update/zip_extractor_impl.h"
#include "ui/frames/webapp/browser_view.h"
#include "ui/frames/webapp/web_app_presenter.h"

class wxEvtHandler;

// What a composition may differ in from the program's own: tests run it against a stand-in
// service on a port known only at run time. The program builds it with no options.
struct CompositionOptions {
  // The service origin without a trailing '/'; empty: the build's. Given, it is also the web
  // application's start address.
  std::string api;
  // PEM file of the authorities that sign the service; empty: the build's setting.
  std::string ca_file;
  // The transfer workers' pause after a failure outside the per-file handling.
  std::chrono::milliseconds transfer_retry_delay{5000};
  // The session manager's pause between login and reconnect attempts.
  std::chrono::milliseconds session_retry_wait{5000};
  // The web-application window's browser; empty: the web engine's view.
  BrowserViewFactory web_browser;
};

// Every long-lived object of the program, by value, built in this order and destroyed in the
// reverse one; the numbers are the members' places. Services and presenters get references to
// what they use and own nothing of each other. The constructor opens no file of the user's,
// sends no request and makes no window: both connections start on in-memory databases, and
// only the thread pool and the transfer workers start threads, which wait for work.
struct Composition {
  // `app_events` is the application object, where a later copy's request for the main window
  // arrives.
  Composition(wxEvtHandler* app_events, const CompositionOptions& options = {});
  Composition(const Composition&) = delete;
  Composition& operator=(const Composition&) = delete;

  qor::fs_impl fs;                   // 1
  Session session;                   // 2
  SettingsIOImpl settings_io;        // 3
  qor::updater_linux updater;        // 4
  ZipExtractorImpl zip_extractor;    // 5
  qor::ccmcrypt_handler_impl crypt;  // 6
  qor::curl_http curl;               // 7
  // Passes every request on unchanged, unless the options name another service origin.
  qor::rebased_http http;
  qor::thread_pool_impl pool;                        // 8
  qor::scheduler_impl scheduler;                     // 9
  qor::sqlitedb db;                                  // 10, conn 1
  qor::sqlitedb restore_db;                          // 11, conn 2
  qor::scan_api_impl scanner;                        // 12, handed to no one
  qor::threaded_chunked_uploader threaded_uploader;  // 13, handed to no one
  qor::chunked_uploader uploader;                    // 14
  qor::encrypted_downloader encrypted_downloader;    // 15
  qor::unencrypted_downloader plain_downloader;      // 16
  qor::session_api_impl session_api;                 // 17
  qor::cloud_fs_api_impl cloud_api;                  // 18
  qor::cache keys;                                   // 19
  qor::entry_mapper entries;                         // 20, on conn 1
  qor::entry_mapper restore_entries;                 // 21, on conn 2
  qor::io_history_mapper history;                    // 22
  qor::queue_mapper queue;                           // 23
  qor::session_manager_impl session_manager;         // 24
  // Logins go through it, so that the name the user typed is the one remembered.
  LoginNameTracker logins;
  CloudIOService io;                                    // 25
  LocaleServiceImpl locale;                             // 26
  BackupService backup;                                 // 27, keeps references to 30 and 31
  SingleInstanceService single_instance;                // 28
  StartupService startup;                               // 29
  SyncService sync;                                     // 30
  CacheService cache;                                   // 31
  TaskBarIconPresenter tray_presenter;                  // 32
  LoginPresenter login_presenter;                       // 33
  FolderSelectionPresenter folder_selection_presenter;  // 34
  SettingsPresenter settings_presenter;                 // 35
  TransferQueuePresenter transfer_queue_presenter;      // 36
  RestorePresenter restore_presenter;                   // 37, writes on conn 2
  WebAppPresenter web_app_presenter;                    // 38
  UpdatePresenter update_presenter;                     // 39

  // Where the web-application window starts, and the authorities that sign the service (for
  // the web view as for the HTTP client; empty: the system's).
  const std::string webview_url;
  const std::string ca_file;
  const BrowserViewFactory web_browser;
};

#endif  // APP_COMPOSITION_H_
