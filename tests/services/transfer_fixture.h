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
#include "testing/temp_dir.h"

namespace transfer_testing {

constexpr auto kWait = std::chrono::seconds(20);

// An HTTP client without a network that keeps the cancel flags registered with it, so a fake
// transfer can fail the way the real client does when its thread is cancelled.
class flag_http : public qor::http {
 public:
  std::unique_ptr<qor::http_response> post(const std::string&, const qor::http_fields&,
                                           const qor::http_fields&, const qor::http_progress&,
                                           const qor::http_write_callback&, bool, bool) override {
    throw std::logic_error("no network here");
  }
  std::unique_ptr<qor::http_response> post_data_with_params(
      const std::string&, qor::bytes&, const qor::http_fields&, const qor::http_fields&,
      const qor::http_progress&, const qor::http_write_callback&, bool) override {
    throw std::logic_error("no network here");
  }
  std::unique_ptr<qor::http_response> post_data(const std::string&, qor::bytes&,
                                                const qor::http_fields&, const qor::http_progress&,
                                                const qor::http_write_callback&, bool) override {
    throw std::logic_error("no network here");
  }
  std::unique_ptr<qor::http_response> get(const std::string&, const qor::http_fields&,
                                          const qor::http_fields&, const qor::http_progress&,
                                          const qor::http_write_callback&, bool) override {
    throw std::logic_error("no network here");
  }
  std::string mkurl(const std::string& url, const qor::http_fields&) override { return url; }
  void set_interceptor(const qor::http_interceptor&) override {}
  void set_injected_headers(const qor::http_fields&) override {}
  void set_max_recv_speed(std::uint64_t) override {}
  void set_max_send_speed(std::uint64_t) override {}
  void register_flag_for_current_thread(std::atomic<bool>& flag) override {
    std::lock_guard<std::mutex> lock(mutex_);
    flags_[std::this_thread::get_id()] = &flag;
  }
  void unregister_flag(std::atomic<bool>& flag) override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = flags_.begin(); it != flags_.end(); ++it) {
      if (it->second == &flag) {
        flags_.erase(it);
        return;
      }
    }
  }

  // A transfer that runs until its thread is cancelled, then fails with code 42. `started`
  // is set once it waits.
  void block_until_cancelled(std::atomic<bool>* started = nullptr) {
    if (started) *started = true;
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!cancelled_here()) {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("never cancelled");
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    throw qor::http_error("Operation was aborted by an application callback", 42);
  }

 private:
  bool cancelled_here() {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = flags_.find(std::this_thread::get_id());
    return it != flags_.end() && it->second->load();
  }

  std::mutex mutex_;
  std::map<std::thread::id, std::atomic<bool>*> flags_;
};

class mock_cloud_fs_api : public qor::cloud_fs_api {
 public:
  MOCK_METHOD(void, rm, (qor::cloud_file_map&), (override));
  MOCK_METHOD(void, move_to_trash, (qor::cloud_file_map&), (override));
  MOCK_METHOD(void, move_to_trash, (std::vector<std::string>&), (override));
  MOCK_METHOD(void, mkdir, (std::vector<std::string>&), (override));
  MOCK_METHOD(void, mkdir, (std::unordered_set<std::string>&), (override));
  MOCK_METHOD(void, mv, (const std::string&, const std::string&), (override));
  MOCK_METHOD(void, cp, (const std::string&, const std::string&), (override));
  MOCK_METHOD(void, browse, (const std::string&, qor::cloud_files&, int64_t), (override));
  MOCK_METHOD(void, browse, (qor::cloud_files&, int64_t), (override));
  MOCK_METHOD(void, browse, (const std::string&, qor::on_file&&, int64_t), (override));
  MOCK_METHOD(void, browse, (qor::on_file&&, int64_t), (override));
  MOCK_METHOD(uint64_t, browse, (qor::on_file&&, int64_t, uint64_t, uint64_t), (override));
  MOCK_METHOD(void, browse_backup, (qor::cloud_files&, const std::string&, const std::string&),
              (override));
  MOCK_METHOD(void, browse_backup, (qor::on_file&&, const std::string&, const std::string&),
              (override));
  MOCK_METHOD(void, browse_backup,
              (qor::on_file&&, const std::string&, const std::string&, uint64_t, uint64_t),
              (override));
  MOCK_METHOD(void, browse_backup,
              (qor::cloud_files&, qor::cloud_files&, qor::cloud_files&, qor::cloud_files&,
               const std::string&, const std::string&),
              (override));
  MOCK_METHOD(void, no_browse, (), (override));
  MOCK_METHOD(void, log, (int64_t, int64_t, bool&, qor::log_records&), (override));
  MOCK_METHOD(void, log, (int64_t, int64_t, qor::dated_log_records&), (override));
  MOCK_METHOD(void, list_devices, (std::vector<qor::device>&, const std::string&), (override));
  MOCK_METHOD(void, hard_link, ((std::vector<std::pair<std::string, std::string>>&)), (override));
};

class mock_uploader : public qor::uploader {
 public:
  MOCK_METHOD(void, upload,
              (qor::session&, qor::http&, const std::string&, qor::fs&, qor::cloud_file&,
               qor::transfer_progress&),
              (override));
};

class mock_downloader : public qor::downloader {
 public:
  MOCK_METHOD(void, download,
              (qor::session&, qor::http&, const std::string&, qor::fs&, qor::cloud_file&,
               qor::transfer_progress&),
              (override));
};

// Every status a stream delivers, in order, for waiting on from the test thread.
class status_collector {
 public:
  explicit status_collector(rx::subjects::subject<IOStatus>& status) {
    subscription_ = status.get_observable().subscribe([this](const IOStatus& value) {
      std::lock_guard<std::mutex> lock(mutex_);
      values_.push_back(value);
      changed_.notify_all();
    });
  }
  ~status_collector() { subscription_.unsubscribe(); }

  // True once `code` has arrived `times` times.
  bool wait_for(int code, int times = 1) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] { return count_locked(code) >= times; });
  }
  std::vector<IOStatus> values() {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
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

 private:
  int count_locked(int code) {
    int n = 0;
    for (const IOStatus& v : values_) n += v.status == code ? 1 : 0;
    return n;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<IOStatus> values_;
  rx::composite_subscription subscription_;
};

struct history_row {
  std::string name;
  uint64_t size;
  std::string error;
  bool operator==(const history_row& o) const {
    return name == o.name && size == o.size && error == o.error;
  }
};

inline void PrintTo(const history_row& r, std::ostream* os) {
  *os << "{" << r.name << ", " << r.size << ", \"" << r.error << "\"}";
}

// The transfer tables on an in-memory database with the real mappers, a logged-in user
// "alice" on device "MAC_box", mock transfers and the real file system in a temporary folder.
// The service is built by `start`, so expectations can be set first.
class TransferTest : public ::testing::Test {
 protected:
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
    ASSERT_TRUE(service_->WaitIdle(kWait));
  }

  std::string downloads() const { return dir_.file("downloads"); }

  std::vector<history_row> uploads() {
    std::vector<history_row> rows;
    for (uint64_t i = 0; i < history_.get_upload_count(); ++i) {
      history_row row{"", 0, ""};
      history_.get_upload(i, row.name, row.size, row.error);
      rows.push_back(row);
    }
    return rows;
  }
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
    entries_.select_file(id, true);
    entries_.add_marked_for_restore_to_queue();
    return id;
  }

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
