/*
 * Wires the program's long-lived objects together by handing each constructor references to the
 * members it works with. Empty options fall back to the build's settings through two helpers, so
 * the HTTP client, the service APIs and the web view agree on origin and authorities. Once all
 * members exist, the constructor body links folder watching to backup.
 */
#include "app/composition.h"

#include "core/config.h"

namespace {

constexpr unsigned kPoolSize = 10;
constexpr int kUploadRetryDelayMs = 500;
// The application does not pass the backup flag to the service.
constexpr bool kBackupLogin = false;

// Returns a given origin unchanged, so a trailing '/' would stay in it.
std::string OriginOrBuild(const std::string& api) {
  return api.empty() ? std::string(config::API_ENDPOINT) : api;
}

std::string CaOrBuild(const std::string& ca_file) {
  return ca_file.empty() ? std::string(config::CA_FILE) : ca_file;
}

}  // namespace

// Members are built in the header's declaration order, whatever the order here. `backup` is built
// before `sync` and `cache`, so its constructor may only keep those references, not call through
// them. The rescan handler can capture `this` because a Composition is never copied, and `sync` is
// destroyed before the `backup` it calls. With an empty `api`, `http` gets API_ENDPOINT twice,
// while `webview_url` takes WEBVIEW_URL instead.
Composition::Composition(wxEvtHandler* app_events, const CompositionOptions& options)
    : curl(config::get_user_agent(), fs, CaOrBuild(options.ca_file)),
      http(curl, config::API_ENDPOINT, OriginOrBuild(options.api)),
      pool(kPoolSize),
      scheduler(pool),
      threaded_uploader(kUploadRetryDelayMs),
      uploader(kUploadRetryDelayMs),
      encrypted_downloader(crypt),
      session_api(session, http, OriginOrBuild(options.api)),
      cloud_api(session, http, OriginOrBuild(options.api)),
      entries(db, keys),
      restore_entries(restore_db, keys),
      history(db),
      queue(db, keys),
      session_manager(session, session_api, http, pool, scheduler, config::API_VERSION,
                      kBackupLogin, options.session_retry_wait),
      logins(session_manager),
      io(session, http, fs, db, uploader, encrypted_downloader, plain_downloader, cloud_api,
         history, entries, queue, options.transfer_retry_delay),
      backup(session, fs, db, io, sync, cache, http, settings_io, entries, queue),
      single_instance(app_events, config::SINGLE_INSTANCE_PORT),
      startup(fs, config::STARTUP_SCRIPT),
      sync(session, fs, db, io, queue),
      cache(session, settings_io, fs, http, pool, db, entries, cloud_api),
      tray_presenter(session, session_manager, sync, backup, io, cache),
      login_presenter(session, settings_io, fs, logins, locale),
      folder_selection_presenter(session, fs, db, settings_io, backup, io, cache, sync, queue),
      settings_presenter(session, fs, settings_io, locale, startup),
      transfer_queue_presenter(fs, history, queue, io, sync, cache, backup),
      restore_presenter(session, restore_db, io, cache, entries, restore_entries),
      web_app_presenter(session, session_manager, locale, settings_io, fs),
      update_presenter(session, http, fs, pool, updater, zip_extractor),
      webview_url(options.api.empty() ? std::string(config::WEBVIEW_URL) : options.api),
      ca_file(CaOrBuild(options.ca_file)),
      web_browser(options.web_browser) {
  // A watched folder whose changes may have been missed gets a scan of its own.
  sync.SetRescanHandler([this](const std::string& folder) { backup.RescanFolder(folder); });
}
