#ifndef TESTS_FRAMES_TRANSFER_SERVICE_RIG_H_
#define TESTS_FRAMES_TRANSFER_SERVICE_RIG_H_

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "cloud/downloader.h"
#include "cloud/uploader.h"
#include "cloud_cache/cache_schema.h"
#include "cloud_cache/entry_mapper.h"
#include "cloud_cache/history_mapper.h"
#include "cloud_cache/queue_mapper.h"
#include "core/session/app_session.h"
#include "core/settings/settings_io.h"
#include "fs_impl.h"
#include "service/backup_service.h"
#include "service/cache_service.h"
#include "service/cloud_io_service.h"
#include "service/sync_service.h"
#include "sql_transaction.h"
#include "sqlitedb.h"
#include "testing/mock_cloud_fs_api.h"
#include "testing/no_network_http.h"
#include "thread_pool_impl.h"
#include "ui/frames/transfer_queue/transfer_queue_presenter.h"

namespace frames_testing {

class null_uploader : public qor::uploader {
 public:
  void upload(qor::session&, qor::http&, const std::string&, qor::fs&, qor::cloud_file&,
              qor::transfer_progress&) override {}
};

class null_downloader : public qor::downloader {
 public:
  void download(qor::session&, qor::http&, const std::string&, qor::fs&, qor::cloud_file&,
                qor::transfer_progress&) override {}
};

class null_settings_io : public SettingsIO {
 public:
  bool Load(qor::fs&, Settings&) override { return false; }
  bool Write(qor::fs&, Settings&) override { return true; }
};

// The services as the application builds them, on an in-memory database with the real schema,
// with the cloud played by a mock, and the transfer-queue presenter on them. The transfer
// service has a session of its own in which nobody is logged in, so its workers never take a
// queued row away; the test plays the transfer service's reports on its streams. With
// `logged_in`, "alice" is logged in to the other services.
struct transfer_service_rig {
  static constexpr std::chrono::seconds kWait{20};

  explicit transfer_service_rig(TransferQueueSeams seams = {}, bool logged_in = false)
      : entries(db, keys), queue(db, keys), history(db), pool(2) {
    keys.init_userdb(db);
    keys.init_transfer_queuedb(db);
    if (logged_in) session.create_user("alice", "Alice", "pw", qor::bytes("0123456789abcdef"));
    session.GetSettings().SetDeviceName("MAC_box");
    io = std::make_unique<CloudIOService>(nobody, http, fs, db, uploader, downloader, downloader,
                                          api, history, entries, queue);
    EXPECT_TRUE(io->WaitIdle(kWait));
    sync = std::make_unique<SyncService>(session, fs, db, *io, queue);
    cache = std::make_unique<CacheService>(session, settings_io, fs, http, pool, db, entries, api);
    backup = std::make_unique<BackupService>(session, fs, db, *io, *sync, *cache, http, settings_io,
                                             entries, queue);
    presenter = std::make_unique<TransferQueuePresenter>(fs, history, queue, *io, *sync, *cache,
                                                         *backup, std::move(seams));
  }
  ~transfer_service_rig() {
    presenter.reset();
    backup.reset();
    cache.reset();
    sync.reset();
    io->Terminate();
    EXPECT_TRUE(io->WaitTerminated(kWait));
  }
  transfer_service_rig(const transfer_service_rig&) = delete;
  transfer_service_rig& operator=(const transfer_service_rig&) = delete;

  // Queues `n` uploads of files that do not exist, "{folder}/img10000" and on.
  void queue_uploads(unsigned n, const std::string& folder = "/home/anna/photos") {
    qor::sql_transaction transaction(db);
    for (unsigned i = 0; i < n; ++i) {
      queue.add_to_upload_queue(qor::path(folder + "/img" + std::to_string(10000 + i)), 0);
    }
    transaction.commit();
  }
  void report_upload(const IOStatus& status) { io->upload_status.get_subscriber().on_next(status); }
  void report_download(const IOStatus& status) {
    io->download_status.get_subscriber().on_next(status);
  }

  qor::sqlitedb db;
  qor::cache keys;
  qor::entry_mapper entries;
  qor::queue_mapper queue;
  qor::io_history_mapper history;
  qor::fs_impl fs;
  Session session;
  Session nobody;
  testing_support::no_network_http http;
  ::testing::NiceMock<testing_support::mock_cloud_fs_api> api;
  null_uploader uploader;
  null_downloader downloader;
  null_settings_io settings_io;
  qor::thread_pool_impl pool;
  std::unique_ptr<CloudIOService> io;
  std::unique_ptr<SyncService> sync;
  std::unique_ptr<CacheService> cache;
  std::unique_ptr<BackupService> backup;
  std::unique_ptr<TransferQueuePresenter> presenter;
};

}  // namespace frames_testing

#endif  // TESTS_FRAMES_TRANSFER_SERVICE_RIG_H_
