/*
 * Provides the shared fixture for tests of the transfer service, together with the mocks and
 * collectors they use. A test sets expectations on the mocks, queues work through the mappers,
 * calls `start`, and then reads the outcome from a status stream or the history tables. The
 * service gets the same database mappers, session and HTTP client that the test holds, so both
 * sides see the same state. The destructor stops the service before any of those members go.
 */
#ifndef TESTS_SERVICES_TRANSFER_FIXTURE_H_
#define TESTS_SERVICES_TRANSFER_FIXTURE_H_

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cloud/cloud_file.h"
#include "cloud/cloud_fs_api.h"
#include "cloud/downloader.h"
#include "cloud/uploader.h"
#include "cloud_cache/cache_schema.h"
#include "cloud_cache/entry_mapper.h"
#include "cloud_cache/history_mapper.h"
#include "cloud_cache/queue_mapper.h"
#include "core/session/app_session.h"
#include "fs_impl.h"
#include "http.h"
#include "http_error.h"
#include "service/cloud_io_service.h"
#include "settings_environment.h"
#include "sqlite_stmt.h"
#include "sqlitedb.h"
#include "testing/flag_http.h"
#include "testing/mock_cloud_fs_api.h"
#include "testing/subject_collector.h"
#include "testing/temp_dir.h"

namespace transfer_testing {

// An upper limit for the waits on the service, not a delay.
constexpr auto kWait = std::chrono::seconds(20);

using testing_support::flag_http;
using testing_support::mock_cloud_fs_api;

class mock_uploader : public qor::uploader {
 public:
  MOCK_METHOD(void, upload,
              (qor::session&, qor::http&, const std::string&, qor::fs&, qor::cloud_file&,
               qor::transfer_progress&),
              (override));
};

// One type serves two roles: the fixture passes `encrypted_` and then `plain_` to the service, so
// a test can see which one was picked. Swapping them in that call would still compile.
class mock_downloader : public qor::downloader {
 public:
  MOCK_METHOD(void, download,
              (qor::session&, qor::http&, const std::string&, qor::fs&, qor::cloud_file&,
               qor::transfer_progress&),
              (override));
};

// Every status a stream delivers, in order, for waiting on from the test thread.
class status_collector : public testing_support::subject_collector<IOStatus> {
 public:
  using subject_collector::subject_collector;

  // True once `code` has arrived `times` times.
  bool wait_for(int code, int times = 1) {
    // Only the code is compared; the text that came with a status plays no part.
    return wait_for_match([code](const IOStatus& s) { return s.status == code; }, times);
  }
  std::vector<int> codes() {
    std::vector<int> out;
    for (const IOStatus& s : values()) out.push_back(s.status);
    return out;
  }
  std::vector<std::wstring> texts_of(int code) {
    std::vector<std::wstring> out;
    for (const IOStatus& s : values())
      if (s.status == code) out.push_back(s.text);
    return out;
  }
};

// One history line, upload or download, compared as a whole so that tests can check complete
// lists.
struct history_row {
  std::string name;
  uint64_t size;
  std::string error;
  bool operator==(const history_row& o) const {
    return name == o.name && size == o.size && error == o.error;
  }
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `history_row`. Without it a failed comparison would print raw bytes.
inline void PrintTo(const history_row& r, std::ostream* os) {
  *os << "{" << r.name << ", " << r.size << ", \"" << r.error << "\"}";
}

// The transfer tables on an in-memory database with the real mappers, a logged-in user
// "alice" on device "MAC_box", mock transfers and the real file system in a temporary folder.
// The service is built by `start`, so expectations can be set first.
class TransferTest : public ::testing::Test {
 protected:
  // The mappers are built before their tables exist; the two init calls in the body create them,
  // ahead of any use.
  TransferTest() : entries_(db_, keys_), queue_(db_, keys_), history_(db_) {
    keys_.init_userdb(db_);
    keys_.init_transfer_queuedb(db_);
    user_ = session_.create_user("alice", "Alice", "pw", qor::bytes("0123456789abcdef"));
    user_->set_quota(1ull << 40, 0);
    session_.GetSettings().SetDeviceName("MAC_box");
    {
      Settings::Guard lock = session_.GetSettings().Lock();
      session_.GetUserSettings().SetDownloadPath(downloads());
    }
  }
  ~TransferTest() override {
    // Null when a test never called `start`. The order is stop, wait, destroy, and the check is an
    // EXPECT so that the reset still runs after a timeout.
    if (service_) {
      service_->Terminate();
      EXPECT_TRUE(service_->WaitTerminated(kWait));
      service_.reset();
    }
  }

  void start(std::chrono::milliseconds retry_delay = std::chrono::milliseconds(50)) {
    service_ =
        std::make_unique<CloudIOService>(session_, http_, fs_, db_, uploader_, encrypted_, plain_,
                                         api_, history_, entries_, queue_, retry_delay);
    // A failed ASSERT leaves only this function, not the test that called it.
    ASSERT_TRUE(service_->WaitIdle(kWait));
  }

  std::string downloads() const { return dir_.file("downloads"); }

  std::vector<history_row> uploads() {
    std::vector<history_row> rows;
    // The mapper is read by position, from 0 to the count less one.
    for (uint64_t i = 0; i < history_.get_upload_count(); ++i) {
      history_row row{"", 0, ""};
      history_.get_upload(i, row.name, row.size, row.error);
      rows.push_back(row);
    }
    return rows;
  }
  // Named apart from `downloads`, which is the target folder and not the history.
  std::vector<history_row> downloads_done() {
    std::vector<history_row> rows;
    for (uint64_t i = 0; i < history_.get_download_count(); ++i) {
      history_row row{"", 0, ""};
      history_.get_download(i, row.name, row.size, row.error);
      rows.push_back(row);
    }
    return rows;
  }

  // A cached cloud file queued for restore; its id.
  uint64_t queue_download(const std::string& cloud_path, const std::string& md5 = "",
                          uint64_t size = 5, int32_t flags = 0) {
    qor::cloud_file file;
    file.cloud_path = cloud_path;
    file.size = size;
    file.modified = 1600000000;
    file.md5 = md5;
    file.flags = flags;
    const uint64_t id = entries_.insert_file(file);
    // The queue call below takes no id and works from the marks, so the file must be inserted and
    // selected first.
    entries_.select_file(id, true);
    entries_.add_marked_for_restore_to_queue();
    return id;
  }

  // Members are destroyed in reverse order, so the folder outlives the database, the mappers and
  // the service. Keep it first, and keep `db_` and `keys_` ahead of the mappers built on them.
  testing_support::temp_dir dir_;
  Session session_;
  std::shared_ptr<qor::user> user_;
  qor::fs_impl fs_;
  flag_http http_;
  qor::sqlitedb db_;
  qor::cache keys_;
  qor::entry_mapper entries_;
  qor::queue_mapper queue_;
  qor::io_history_mapper history_;
  ::testing::NiceMock<mock_cloud_fs_api> api_;
  ::testing::NiceMock<mock_uploader> uploader_;
  ::testing::NiceMock<mock_downloader> encrypted_;
  ::testing::NiceMock<mock_downloader> plain_;
  std::unique_ptr<CloudIOService> service_;
};

}  // namespace transfer_testing

#endif  // TESTS_SERVICES_TRANSFER_FIXTURE_H_
