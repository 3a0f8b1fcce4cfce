/*
 * Runs cache refreshes against a mocked cloud API and a SQLite cache, then checks the requests
 * sent, the rows left behind and the states emitted. With no stored time a refresh pages through
 * browse(); with one it replays log() from 300 seconds before that time, and lists again if the
 * log asks for it. The devices come next, then the commit, CacheReady and the storing of the time.
 * The job runs on another thread, so a test subscribes to the state first, calls UpdateCache(),
 * waits or polls, and destroys the service before it reads results. SupersededRefreshTest holds a
 * cancelled job open to show how later jobs queue behind it.
 */
#include "service/cache_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cloud/cloud_fs_api.h"
#include "cloud/crypto_attributes.h"
#include "cloud_cache/cache_fixture.h"
#include "core/session/app_session.h"
#include "core/settings/settings_io.h"
#include "fs_impl.h"
#include "http.h"
#include "http_error.h"
#include "settings_environment.h"
#include "testing/flag_http.h"
#include "testing/mock_cloud_fs_api.h"
#include "testing/subject_collector.h"
#include "thread_pool_impl.h"

namespace {

using cache_testing::make_file;
using cache_testing::scalar;
using cache_testing::texts;
using ::testing::_;
using ::testing::NiceMock;
using testing_support::flag_http;
using testing_support::mock_cloud_fs_api;

// Upper bound for the waits and polling loops below, so a refresh that never gets there fails the
// test instead of hanging it.
constexpr auto kWait = std::chrono::seconds(20);

// A home of its own, so that the log file goes to a temporary settings folder.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new settings_testing::Environment);

class mock_settings_io : public SettingsIO {
 public:
  MOCK_METHOD(bool, Load, (qor::fs&, Settings&), (override));
  MOCK_METHOD(bool, Write, (qor::fs&, Settings&), (override));
};

using state_collector = testing_support::subject_collector<int>;

// One page request as the fake listing saw it.
struct page_request {
  // 0 for a full listing; after a log replay, the stored time less the overlap of 300 seconds.
  int64_t since;
  uint64_t limit;
  uint64_t offset;
};

// The collaborators are members of the fixture and the service is built over them in the
// constructor, so a test can change mocks, settings or rows up to the moment it calls
// UpdateCache(). Tests that need a second service build it over the same members, and so find the
// rows and the stored time the first one left.
class CacheServiceTest : public ::testing::Test {
 protected:
  // Both sets of tables are created before the service exists, because the service and the mapper
  // work on the same connection.
  CacheServiceTest() : mapper_(db_, keys_), pool_(4) {
    keys_.init_userdb(db_);
    keys_.init_transfer_queuedb(db_);
    session_.create_user("alice", "Alice", "pw", qor::bytes());
    // The device name is the second part of the cloud paths used here, as in "alice/MAC_box/a",
    // and is also what the service passes to list_devices().
    session_.GetSettings().SetDeviceName("MAC_box");
    ON_CALL(api_, list_devices(_, _))
        .WillByDefault([](std::vector<qor::device>& devices, const std::string&) {
          qor::device laptop;
          laptop.device = "laptop";
          laptop.type = 2;
          devices.push_back(laptop);
        });
    // Counts the settings writes; a refresh that commits for the user who started it makes exactly
    // one.
    ON_CALL(settings_io_, Write(_, _)).WillByDefault([this](qor::fs&, Settings&) {
      ++writes_;
      return true;
    });
    // The clock is a callback that reads now_ at each call, so a test can move time while a job is
    // running.
    service_ = std::make_unique<CacheService>(session_, settings_io_, fs_, http_, pool_, db_,
                                              mapper_, api_, [this] { return now_.load(); });
  }
  // Destroying the service waits for its job, which still uses the mocks and the database, so this
  // comes before the members go.
  ~CacheServiceTest() override { service_.reset(); }

  // The settings lock is held while the user's entry is changed; last_update() reads from a copy
  // instead.
  void set_last_update(long seconds) {
    Settings::Guard lock = session_.GetSettings().Lock();
    session_.GetUserSettings().SetLastCacheUpdate(seconds);
  }
  long last_update() { return session_.CopyUserSettings().GetLastCacheUpdate(); }

  // Serves a listing of `total` files named "alice/MAC_box/f<n>", `kPage` per page, and
  // records each request.
  void serve_listing(uint64_t total) {
    // The digest offset + 1 differs from page to page, so the listing is not taken for a repeated
    // one. With a total of 25000 and a limit of 10000, the offsets 0, 10000, 20000 and 30000 give
    // 10000, 10000, 5000 and 0 rows.
    ON_CALL(api_, browse(_, _, _, _))
        .WillByDefault([this, total](qor::on_file&& on_file, int64_t since, uint64_t limit,
                                     uint64_t offset) -> qor::listing_page {
          {
            // browse() runs on the job's thread while the test may read pages_ on its own.
            std::lock_guard<std::mutex> lock(pages_mutex_);
            pages_.push_back({since, limit, offset});
          }
          uint64_t rows = 0;
          for (uint64_t i = offset; i < total && rows < limit; ++i, ++rows) {
            on_file(
                std::make_unique<qor::cloud_file>(make_file("alice/MAC_box/f" + std::to_string(i))),
                qor::type_documents);
          }
          return {rows, offset + 1};
        });
  }
  std::vector<page_request> pages() {
    std::lock_guard<std::mutex> lock(pages_mutex_);
    return pages_;
  }

  void store(const std::string& cloud_path) {
    qor::cloud_file file = make_file(cloud_path);
    mapper_.insert_file(file);
  }
  std::vector<std::string> file_paths() {
    return texts(db_, "SELECT path FROM DirEntry ORDER BY path");
  }
  // Runs one refresh that ends with `CacheReady`, and waits for the rest of the job.
  void refresh_and_wait() {
    // Subscribed before the refresh starts, so a quick job cannot emit CacheReady unseen.
    state_collector ready(service_->state);
    service_->UpdateCache();
    EXPECT_TRUE(ready.wait_for(CacheReady));
    // CacheReady is emitted before the time is stored and the settings are written, so a test that
    // checks either must wait for the job to end. service_ is null afterwards; a test that
    // refreshes again has to build a new one.
    service_.reset();  // Cancels only what is left to transfer, which is nothing, and waits.
  }

  Session session_;
  NiceMock<mock_settings_io> settings_io_;
  qor::fs_impl fs_;
  flag_http http_;
  qor::sqlitedb db_;
  qor::cache keys_;
  qor::entry_mapper mapper_;
  NiceMock<mock_cloud_fs_api> api_;
  std::atomic<int64_t> now_{1700000000};
  std::atomic<int> writes_{0};
  std::mutex pages_mutex_;
  std::vector<page_request> pages_;
  qor::thread_pool_impl pool_;
  // Declared last and so destroyed first, ahead of the pool, the mocks and the database it works
  // with.
  std::unique_ptr<CacheService> service_;
};

// 25000 files need four requests: the third page is short with 5000 rows, but it takes the empty
// fourth page to end the listing. The offset moves on by the limit, not by the rows received, so
// the last request is at 30000.
TEST_F(CacheServiceTest, FirstRefreshListsEverythingUntilAnEmptyPageAndCommits) {
  serve_listing(25000);
  EXPECT_CALL(api_, log(_, _, _, _)).Times(0);
  state_collector states(service_->state);
  EXPECT_FALSE(service_->IsReady());

  refresh_and_wait();

  const std::vector<page_request> requested = pages();
  ASSERT_EQ(requested.size(), 4u);
  for (size_t i = 0; i < requested.size(); ++i) {
    EXPECT_EQ(requested[i].since, 0);
    EXPECT_EQ(requested[i].limit, 10000u);
    EXPECT_EQ(requested[i].offset, i * 10000);
  }
  EXPECT_EQ(scalar(db_, "SELECT count(*) FROM DirEntry"), 25000);
  // The row comes from the fixture's default list_devices(): the user name and the device name
  // make the path, and the type is kept.
  EXPECT_EQ(scalar(db_, "SELECT type FROM Dir WHERE path = 'alice/laptop'"), 2);
  EXPECT_EQ(states.values(), (std::vector<int>{CacheRefreshing, CacheReady}));
  EXPECT_EQ(last_update(), 1700000000);
  EXPECT_EQ(writes_.load(), 1);
}

TEST_F(CacheServiceTest, PageWhoseRowsWereAllSkippedDoesNotEndTheListing) {
  // The first page held only trashed rows: none reaches the callback, yet it had rows.
  ON_CALL(api_, browse(_, _, _, _))
      .WillByDefault([](qor::on_file&& on_file, int64_t, uint64_t limit,
                        uint64_t offset) -> qor::listing_page {
        // Reports a full page of rows without calling on_file, so the listing has to go by the
        // returned count and not by the files it was handed.
        if (offset == 0) return {limit, 1};
        if (offset == limit) {
          on_file(std::make_unique<qor::cloud_file>(make_file("alice/MAC_box/late")),
                  qor::type_photos);
          return {1, 2};
        }
        return {};
      });
  // Gives no action of its own, so the calls still run the default above. They come at offset 0,
  // at limit and at twice the limit, where the empty page ends the listing.
  EXPECT_CALL(api_, browse(_, _, _, _)).Times(3);

  refresh_and_wait();

  EXPECT_EQ(file_paths(), (std::vector<std::string>{"alice/MAC_box/late"}));
}

// A service that ignores paging (the same page at every offset, or pages in a cycle) or lists
// more than the account holds would be paged through for ever inside the transaction. The
// refresh fails instead: rolled back, the cache as it was, no `CacheReady`, no time stored.
TEST_F(CacheServiceTest, ListingThatBringsNothingNewFailsAndLeavesTheCacheAlone) {
  constexpr uint64_t kGiB = 1ull << 30;
  struct listing_case {
    const char* name;
    // The page served at the n-th request (from 0): its first file number and its digest.
    std::function<std::pair<uint64_t, uint64_t>(uint64_t)> page;
    uint64_t file_size;
    int requests;
  };
  // The first case fails on its second request, which brings digest 7 again. The second serves
  // digests 1, 2, 1 and fails on the third, so a page is compared with more than the one just
  // before it. In the third, ten files of 1 GiB make 10 GiB a page: six pages reach 60 GiB, twice
  // the total of 30, and the seventh goes past it.
  const listing_case cases[] = {
      {"same_page_at_every_offset", [](uint64_t) { return std::make_pair(0ull, 7ull); }, 10, 2},
      {"two_pages_in_turn", [](uint64_t n) { return std::make_pair(n % 2 * 10, n % 2 + 1); }, 10,
       3},
      // 10 GiB a page against 30 GiB the account holds, with room for twice that.
      {"more_than_the_account_holds", [](uint64_t n) { return std::make_pair(n * 10, n + 1); },
       kGiB, 7},
  };
  for (const listing_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from one known row, which has to be the one row left after the failed
    // refresh.
    db_.exec("DELETE FROM DirEntry");
    store("alice/MAC_box/kept");
    // The total is 30 GiB and the used space 20 GiB. The bound follows the total: twice the used
    // space would already be passed on the fifth page, not the seventh.
    session_.get_user()->set_quota(30 * kGiB, 20 * kGiB);
    std::atomic<int> requests{0};
    ON_CALL(api_, browse(_, _, _, _))
        .WillByDefault([&](qor::on_file&& on_file, int64_t, uint64_t, uint64_t) {
          const auto [first, digest] = c.page(requests++);
          for (uint64_t i = first; i < first + 10; ++i) {
            on_file(std::make_unique<qor::cloud_file>(
                        make_file("alice/MAC_box/f" + std::to_string(i), c.file_size)),
                    qor::type_documents);
          }
          return qor::listing_page{10, digest};
        });
    // The previous case destroyed its service, and a new one starts with no failed refreshes, so
    // the count below is 1 in each case.
    service_ = std::make_unique<CacheService>(session_, settings_io_, fs_, http_, pool_, db_,
                                              mapper_, api_, [this] { return now_.load(); });
    state_collector states(service_->state);
    service_->UpdateCache();
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    // A failed refresh emits no state that could be waited for, so the failure counter is polled.
    while (service_->FailedRefreshes() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(service_->FailedRefreshes(), 1u);
    // Waits for the job, so the rows and counters below are final.
    service_.reset();

    EXPECT_EQ(requests.load(), c.requests);
    EXPECT_EQ(file_paths(), (std::vector<std::string>{"alice/MAC_box/kept"}));
    EXPECT_EQ(states.values(), (std::vector<int>{CacheRefreshing}));
    EXPECT_EQ(last_update(), 0);
    EXPECT_EQ(writes_.load(), 0);
    ::testing::Mock::VerifyAndClearExpectations(&api_);
  }
}

// Cancelled between two pages, the listing sends no further request, even when the service
// never answers with an empty page.
TEST_F(CacheServiceTest, ResetBetweenPagesEndsTheListingBeforeTheNextRequest) {
  std::atomic<int> requests{0};
  std::atomic<bool> reset{false};
  // The listing's thread resets through its own pointer: the test thread destroys the service
  // through service_ meanwhile.
  CacheService* service = service_.get();
  ON_CALL(api_, browse(_, _, _, _))
      .WillByDefault([&, service](qor::on_file&& on_file, int64_t, uint64_t, uint64_t offset) {
        // The reset arrives while the second request is being answered. That page is still
        // returned, with a row and a new digest, so nothing but the cancellation can stop a third
        // request.
        if (++requests == 2) {
          service->Reset();
          reset = true;
        }
        on_file(std::make_unique<qor::cloud_file>(
                    make_file("alice/MAC_box/f" + std::to_string(offset))),
                qor::type_documents);
        return qor::listing_page{1, offset + 1};
      });
  state_collector states(service_->state);
  service_->UpdateCache();
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (!reset.load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  service_.reset();  // Waits for the job.
  EXPECT_EQ(requests.load(), 2);
  // The file of the first page had been handed over before the reset, and it is rolled back with
  // the rest.
  EXPECT_TRUE(file_paths().empty());
  EXPECT_EQ(states.values(), (std::vector<int>{CacheRefreshing}));
}

TEST_F(CacheServiceTest, LogReplayAppliesRemovesCopiesAndMoves) {
  // With 1000 stored and an overlap of 300 seconds, the log is asked for from 700 on.
  set_last_update(1000);
  store("alice/MAC_box/a");
  store("alice/MAC_box/b");
  store("alice/MAC_box/c");
  store("alice/MAC_box/keep");
  // Size, time, digest, flags and crypto attributes are set to distinct values, to show that a
  // move carries the whole row over and not just the path.
  qor::cloud_file moved = make_file("alice/MAC_box/old/photo.jpg", 777, "feed");
  moved.modified = 1234;
  moved.flags = 3;
  moved.attributes = std::make_unique<qor::crypto_attributes>(cache_testing::iv12(), "1234");
  mapper_.insert_file(moved);

  EXPECT_CALL(api_, log(700, 1700000000, _, _))
      .WillOnce([](int64_t, int64_t, bool&, qor::log_records& records) {
        // One remove record can name several files, joined with commas; all three rows have to go.
        records.emplace_back(qor::log_remove, "alice/MAC_box/a,alice/MAC_box/b,alice/MAC_box/c",
                             "");
        // Copies and moves whose source is not cached add nothing: neither copy1 nor moved1
        // appears in the result.
        records.emplace_back(qor::log_copy, "alice/MAC_box/missing", "alice/MAC_box/copy1");
        records.emplace_back(qor::log_move, "alice/MAC_box/gone", "alice/MAC_box/moved1");
        records.emplace_back(qor::log_copy, "alice/MAC_box/keep", "alice/MAC_box/keep2");
        records.emplace_back(qor::log_move, "alice/MAC_box/old/photo.jpg",
                             "alice/MAC_box/new/photo.jpg");
        // A new-file record adds no row by itself. New files are fetched by a listing, which runs
        // when the browse flag is set; it is left alone here.
        records.emplace_back(qor::log_new_file, "alice/MAC_box/ignored", "");
      });
  // When the log asks for no listing, the refresh calls no_browse() once in place of browse().
  EXPECT_CALL(api_, no_browse()).Times(1);
  EXPECT_CALL(api_, browse(_, _, _, _)).Times(0);
  state_collector states(service_->state);

  refresh_and_wait();

  EXPECT_EQ(file_paths(), (std::vector<std::string>{"alice/MAC_box/keep", "alice/MAC_box/keep2",
                                                    "alice/MAC_box/new/photo.jpg"}));
  auto at_destination = mapper_.get_file("alice/MAC_box/new/photo.jpg");
  ASSERT_NE(at_destination, nullptr);
  EXPECT_EQ(at_destination->size, 777u);
  EXPECT_EQ(at_destination->modified, 1234u);
  EXPECT_EQ(at_destination->md5, "feed");
  EXPECT_EQ(at_destination->flags, 3);
  ASSERT_NE(at_destination->attributes, nullptr);
  EXPECT_EQ(at_destination->attributes->get_adata(), "1234");
  EXPECT_EQ(at_destination->attributes->get_iv(), cache_testing::iv12());
  // The source folder went with its only file.
  EXPECT_EQ(mapper_.get_folder("alice/MAC_box/old"), nullptr);
  EXPECT_EQ(states.values(), (std::vector<int>{CacheRefreshing, CacheReady}));
  EXPECT_EQ(last_update(), 1700000000);
}

TEST_F(CacheServiceTest, RemoveEntriesAreSplitOnCommasEvenInsideAName) {
  // The service joins removed paths with ','; a name holding one is split like a list. The
  // file stays cached and the row at the prefix goes instead.
  set_last_update(1000);
  store("alice/MAC_box/report");
  store("alice/MAC_box/report,final.txt");
  EXPECT_CALL(api_, log(_, _, _, _))
      .WillOnce([](int64_t, int64_t, bool&, qor::log_records& records) {
        records.emplace_back(qor::log_remove, "alice/MAC_box/report,final.txt", "");
      });

  refresh_and_wait();

  // The record is read as two paths. The first, "alice/MAC_box/report", matches a row and removes
  // it; the second, "final.txt", matches none.
  EXPECT_EQ(file_paths(), (std::vector<std::string>{"alice/MAC_box/report,final.txt"}));
}

TEST_F(CacheServiceTest, NewFilesInTheLogListAgainSinceTheOverlap) {
  struct {
    bool browse_required;
    int listings;
    int no_browses;
  } cases[] = {{true, 1, 0}, {false, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.browse_required);
    // refresh_and_wait() destroyed the service of the case before, so each case needs its own.
    service_ = std::make_unique<CacheService>(session_, settings_io_, fs_, http_, pool_, db_,
                                              mapper_, api_, [this] { return now_.load(); });
    pages_.clear();
    db_.exec("DELETE FROM DirEntry");
    set_last_update(5000);
    serve_listing(3);
    const bool required = c.browse_required;
    // 5000 less the overlap of 300 gives 4700, which is also the time the listing that follows
    // starts from.
    EXPECT_CALL(api_, log(4700, 1700000000, _, _))
        .WillOnce([required](int64_t, int64_t, bool& browse_required, qor::log_records&) {
          browse_required = required;
        });
    EXPECT_CALL(api_, no_browse()).Times(c.no_browses);

    refresh_and_wait();

    const std::vector<page_request> requested = pages();
    // One listing makes two requests: a page with the three files and the empty page that ends it.
    ASSERT_EQ(requested.size(), c.listings ? 2u : 0u);
    if (c.listings) {
      EXPECT_EQ(requested[0].since, 4700);
    }
    EXPECT_EQ(scalar(db_, "SELECT count(*) FROM DirEntry"), c.listings ? 3 : 0);
    ::testing::Mock::VerifyAndClearExpectations(&api_);
  }
}

TEST_F(CacheServiceTest, StoredTimeIsTakenBeforeTheRequestAndStartsTheNextLog) {
  // The listing runs past the clock; the stored time is the one read before it.
  ON_CALL(api_, browse(_, _, _, _))
      .WillByDefault([this](qor::on_file&&, int64_t, uint64_t, uint64_t) -> qor::listing_page {
        // Moves the clock on while the request is in progress. Were the later time stored, changes
        // made in between could be missed by the next log.
        now_ = 1700000999;
        return {};
      });
  state_collector states(service_->state);
  service_->UpdateCache();
  ASSERT_TRUE(states.wait_for(CacheReady));
  // The assignment destroys the first service, which waits for its job, so the time has been
  // stored when it is read below.
  service_ = std::make_unique<CacheService>(session_, settings_io_, fs_, http_, pool_, db_, mapper_,
                                            api_, [this] { return now_.load(); });
  EXPECT_EQ(last_update(), 1700000000);

  // The second refresh asks from 1699999700, the first stored time less 300, up to the clock's new
  // value.
  EXPECT_CALL(api_, log(1700000000 - 300, 1700000999, _, _)).Times(1);
  refresh_and_wait();
  EXPECT_EQ(last_update(), 1700000999);
}

// The table of files is empty, yet a stored time is enough to choose the log over a full listing.
// 42 less 300 gives -258, which is passed on as it is, without being raised to 0.
TEST_F(CacheServiceTest, StoredTimeAloneChoosesReplayEvenWithEmptyTables) {
  set_last_update(42);
  EXPECT_CALL(api_, log(42 - 300, _, _, _)).Times(1);
  EXPECT_CALL(api_, browse(_, _, _, _)).Times(0);
  refresh_and_wait();
  EXPECT_EQ(last_update(), 1700000000);
}

TEST_F(CacheServiceTest, FailureAtTheDevicesRollsEverythingBackAndIsNotReady) {
  set_last_update(5000);
  store("alice/MAC_box/a");
  store("alice/MAC_box/b");
  EXPECT_CALL(api_, log(_, _, _, _))
      .WillOnce([](int64_t, int64_t, bool& browse_required, qor::log_records& records) {
        records.emplace_back(qor::log_remove, "alice/MAC_box/a", "");
        browse_required = true;
      });
  // By the time the devices are asked for, the job has removed one row and added five, so the
  // rollback has changes of both kinds to undo.
  serve_listing(5);
  bool ready_while_fetching_devices = true;
  std::atomic<bool> failed{false};
  EXPECT_CALL(api_, list_devices(_, "MAC_box"))
      .WillOnce([&](std::vector<qor::device>&, const std::string&) {
        // Asked from inside the job: with files replayed and listed but the devices still to come,
        // the cache must not count as ready.
        ready_while_fetching_devices = service_->IsReady();
        // Set before the throw, so the test can wake while the job is still unwinding; destroying
        // the service below waits for the rest.
        failed = true;
        throw std::logic_error("list_devices failed");
      });
  EXPECT_CALL(settings_io_, Write(_, _)).Times(0);
  state_collector states(service_->state);

  service_->UpdateCache();
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (!failed && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(failed);
  service_.reset();  // Waits for the rollback.

  EXPECT_FALSE(ready_while_fetching_devices);
  EXPECT_EQ(file_paths(), (std::vector<std::string>{"alice/MAC_box/a", "alice/MAC_box/b"}));
  EXPECT_EQ(states.values(), (std::vector<int>{CacheRefreshing}));
  // The old time stays, so the next refresh covers the same stretch of the log again.
  EXPECT_EQ(last_update(), 5000);
  // The connection is free again: nothing of the job's transaction is left open.
  store("alice/MAC_box/c");
  EXPECT_EQ(scalar(db_, "SELECT count(*) FROM DirEntry"), 3);
}

// Interrupt() makes the service ready although no refresh has run, and Reset() takes that back.
// The second Interrupt() shows that a reset does not block a later one.
TEST_F(CacheServiceTest, InterruptMakesReadyAndResetClearsIt) {
  service_->Interrupt();
  EXPECT_TRUE(service_->IsReady());
  service_->Reset();
  EXPECT_FALSE(service_->IsReady());
  service_->Interrupt();
  EXPECT_TRUE(service_->IsReady());
}

// A first listing that stores a few files, then hangs until its thread is cancelled, and lets
// its failure unwind only once the test opens `release`.
class SupersededRefreshTest : public CacheServiceTest {
 protected:
  SupersededRefreshTest() {
    ON_CALL(api_, browse(_, _, _, _))
        .WillByDefault([this](qor::on_file&& on_file, int64_t, uint64_t,
                              uint64_t offset) -> qor::listing_page {
          // Counts the listings running at the same moment; max_active_ would reach 2 if a new job
          // began before the cancelled one had unwound.
          const int active = ++active_;
          max_active_ = std::max(max_active_.load(), active);
          // Lowers the count on every way out, including the exception thrown when the job is
          // cancelled.
          struct leave {
            std::atomic<int>& n;
            ~leave() { --n; }
          } left{active_};
          if (++calls_ == 1) {
            on_file(std::make_unique<qor::cloud_file>(make_file("alice/MAC_box/first")),
                    qor::type_documents);
            {
              std::lock_guard<std::mutex> lock(mutex_);
              blocked_ = true;
            }
            changed_.notify_all();
            try {
              http_.block_until_cancelled();
            } catch (...) {
              std::unique_lock<std::mutex> lock(mutex_);
              // Holds the cancelled job in the middle of its failure until release(). The time
              // limit lets it go on even if the test never gets that far.
              changed_.wait_for(lock, kWait, [this] { return released_; });
              // Passed on so that the job itself fails and rolls back the file it was handed.
              throw;
            }
          }
          http_.fail_if_cancelled();
          // Ends the listing of a later job, whose first page brought the one file "second".
          if (offset > 0) return {};
          on_file(std::make_unique<qor::cloud_file>(make_file("alice/MAC_box/second")),
                  qor::type_documents);
          return {1, 1};
        });
  }

  bool wait_blocked() {
    // Returns the value of the flag, so false means that the listing did not begin to hang in
    // time.
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kWait, [this] { return blocked_; });
  }
  void release() {
    {
      // Set under the mutex, so the waiting job cannot check the flag, miss the change and then
      // sleep through the notification.
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

  std::atomic<int> calls_{0};
  std::atomic<int> active_{0};
  std::atomic<int> max_active_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool blocked_ = false;
  bool released_ = false;
};

TEST_F(SupersededRefreshTest, NewRequestsWaitForTheCancelledJobAndFoldIntoOne) {
  state_collector states(service_->state);
  service_->UpdateCache();
  ASSERT_TRUE(wait_blocked());

  // Each cancels the hanging job; the first queues a job, the others join it.
  service_->UpdateCache();
  service_->UpdateCache();
  service_->UpdateCache();
  // Opened after the three calls, so all of them find the first job still unwinding. Four calls to
  // UpdateCache() thus lead to two jobs, and CacheRefreshing is seen twice.
  release();
  ASSERT_TRUE(states.wait_for(CacheReady));
  service_.reset();

  EXPECT_EQ(max_active_.load(), 1);
  // The cancelled job's file was rolled back; only the job that ran to its end committed.
  EXPECT_EQ(file_paths(), (std::vector<std::string>{"alice/MAC_box/second"}));
  EXPECT_EQ(states.values(), (std::vector<int>{CacheRefreshing, CacheRefreshing, CacheReady}));
  EXPECT_EQ(writes_.load(), 1);
  EXPECT_EQ(last_update(), 1700000000);
}

TEST_F(SupersededRefreshTest, ResetCancelsAJobStillWaitingToStart) {
  state_collector states(service_->state);
  service_->UpdateCache();
  ASSERT_TRUE(wait_blocked());
  service_->UpdateCache();  // Queued behind the hanging job.
  // Cancels both jobs, the hanging one and the queued one. The queued job never reaches browse()
  // and does not even emit CacheRefreshing, so one call and one state are left.
  service_->Reset();
  release();
  service_.reset();

  EXPECT_EQ(calls_.load(), 1);
  EXPECT_TRUE(file_paths().empty());
  EXPECT_EQ(states.values(), (std::vector<int>{CacheRefreshing}));
  EXPECT_EQ(writes_.load(), 0);
  EXPECT_EQ(last_update(), 0);
}

TEST_F(SupersededRefreshTest, WaitIdleLastsUntilTheResetJobHasUnwound) {
  service_->UpdateCache();
  ASSERT_TRUE(wait_blocked());
  service_->Reset();
  // The cancelled job is still rolling back.
  EXPECT_FALSE(service_->WaitIdle(std::chrono::milliseconds(50)));
  release();
  EXPECT_TRUE(service_->WaitIdle(kWait));
  EXPECT_TRUE(file_paths().empty());
  // With nothing running, even a wait of zero length succeeds.
  EXPECT_TRUE(service_->WaitIdle(std::chrono::milliseconds(0)));
}

TEST_F(CacheServiceTest, SubscribersRunInsideCacheReadyBeforeTheTimeIsStored) {
  // What the backup scan does: emit its own states inside the emission and unsubscribe there.
  serve_listing(1);
  std::vector<int> seen;
  // -1 shows that the branch for CacheReady never ran, as 0 is an expected result for both values.
  long stored_during_scan = -1;
  int writes_during_scan = -1;
  rx::composite_subscription scan;
  scan = service_->state.get_observable().subscribe([&](int value) {
    seen.push_back(value);
    if (value != CacheReady) return;
    stored_during_scan = last_update();
    writes_during_scan = writes_.load();
    // Emits from inside the emission of CacheReady, on the same subject. The subscriber calls
    // itself for both values and returns early, since neither is CacheReady.
    service_->state.get_subscriber().on_next(BackupScanning);
    service_->state.get_subscriber().on_next(BackupScanDone);
    scan.unsubscribe();
  });
  // Subscribed second, so it receives CacheReady after the first subscriber has returned. The two
  // nested scan states reach it before that, which is why its order differs from the one in seen.
  state_collector states(service_->state);

  refresh_and_wait();

  EXPECT_EQ(seen, (std::vector<int>{CacheRefreshing, CacheReady, BackupScanning, BackupScanDone}));
  EXPECT_EQ(states.values(),
            (std::vector<int>{CacheRefreshing, BackupScanning, BackupScanDone, CacheReady}));
  // A subscriber to CacheReady still finds the old time and no settings written; both follow once
  // it has returned.
  EXPECT_EQ(stored_during_scan, 0);
  EXPECT_EQ(writes_during_scan, 0);
  EXPECT_EQ(last_update(), 1700000000);
  EXPECT_EQ(writes_.load(), 1);
}

TEST_F(CacheServiceTest, TimeIsNotStoredForAUserWhoLoggedInDuringTheRefresh) {
  ON_CALL(api_, browse(_, _, _, _))
      .WillByDefault([this](qor::on_file&&, int64_t, uint64_t, uint64_t) -> qor::listing_page {
        // Swaps the user while the listing runs. The refresh still ends with CacheReady, but its
        // time belongs to neither user's entry, so nothing is stored or written.
        session_.destroy_user();
        session_.create_user("bob", "Bob", "pw", qor::bytes());
        return {};
      });
  refresh_and_wait();
  EXPECT_EQ(last_update(), 0);  // bob's entry
  EXPECT_EQ(session_.GetSettings().GetSettingsForUser("alice").GetLastCacheUpdate(), 0);
  EXPECT_EQ(writes_.load(), 0);
}

}  // namespace
