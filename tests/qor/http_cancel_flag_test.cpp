/*
 * Exercises a set of per-thread cancel flags and the way it registers them with an HTTP client.
 * The first group of tests uses an in-memory registry that maps each thread to its flag, so a test
 * can look up a thread's flag and read it directly. The second group runs transfers through the
 * curl client against a test service and reads each outcome as one number. In both, a thread
 * attaches, a cancel sets its flag, and a new attach clears it. A generation number read earlier
 * tells a later attach whether a cancel came in between.
 */
#include "http_cancel_flag.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "curl_http.h"
#include "fs_impl.h"
#include "http.h"
#include "http_error.h"
#include "testing/standin.h"

namespace qor {
namespace {

// Keeps a registry with the client's rules: one flag per thread, a later registration of the
// thread replaces the earlier one, unregistering removes only the entry holding that flag.
class registry_http : public http {
 public:
  MOCK_METHOD(std::unique_ptr<http_response>, post,
              (const std::string&, const http_fields&, const http_fields&, const http_progress&,
               const http_write_callback&, bool, bool),
              (override));
  MOCK_METHOD(std::unique_ptr<http_response>, post_data_with_params,
              (const std::string&, bytes&, const http_fields&, const http_fields&,
               const http_progress&, const http_write_callback&, bool),
              (override));
  MOCK_METHOD(std::unique_ptr<http_response>, post_data,
              (const std::string&, bytes&, const http_fields&, const http_progress&,
               const http_write_callback&, bool),
              (override));
  MOCK_METHOD(std::unique_ptr<http_response>, get,
              (const std::string&, const http_fields&, const http_fields&, const http_progress&,
               const http_write_callback&, bool),
              (override));
  MOCK_METHOD(std::string, mkurl, (const std::string&, const http_fields&), (override));
  MOCK_METHOD(void, set_interceptor, (const http_interceptor&), (override));
  MOCK_METHOD(void, set_injected_headers, (const http_fields&), (override));
  MOCK_METHOD(void, set_max_recv_speed, (std::uint64_t), (override));
  MOCK_METHOD(void, set_max_send_speed, (std::uint64_t), (override));

  void register_flag_for_current_thread(std::atomic<bool>& flag) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++registrations;
    // Overwrites the slot of the thread, so when a second set attaches here the flag of the first
    // one is no longer in the map.
    flags[std::this_thread::get_id()] = &flag;
  }
  void unregister_flag(std::atomic<bool>& flag) override {
    std::lock_guard<std::mutex> lock(mutex);
    // Searches by the flag's address and not by the calling thread, so one thread can remove flags
    // that other threads registered. A flag that was already replaced matches no entry, and the
    // newer entry stays.
    for (auto it = flags.begin(); it != flags.end(); ++it) {
      if (it->second == &flag) {
        flags.erase(it);
        return;
      }
    }
  }

  // Returns a pointer the registry does not own; it is usable only while the set that holds the
  // flag keeps it alive.
  std::atomic<bool>* flag_of(std::thread::id id) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = flags.find(id);
    return it == flags.end() ? nullptr : it->second;
  }
  size_t size() {
    std::lock_guard<std::mutex> lock(mutex);
    return flags.size();
  }

  std::mutex mutex;
  std::map<std::thread::id, std::atomic<bool>*> flags;
  // Counts calls and never goes down, so it also shows a registration that was removed again,
  // which size() would hide.
  int registrations = 0;
};

TEST(HttpCancelFlagTest, AttachingTwiceKeepsOneClearedRegisteredFlag) {
  registry_http client;
  http_cancel_flag set(client, true);
  std::atomic<bool>* first = client.flag_of(std::this_thread::get_id());
  ASSERT_NE(first, nullptr);
  set.cancel();
  EXPECT_TRUE(first->load());

  // A repeated attach on the same thread reuses the flag and resets it to false, so the pointer
  // taken earlier is still the registered one.
  set.attach_for_thread();
  EXPECT_EQ(client.size(), 1u);
  EXPECT_EQ(client.flag_of(std::this_thread::get_id()), first);
  EXPECT_FALSE(first->load());
}

TEST(HttpCancelFlagTest, ConstructionWithoutAttachRegistersNothing) {
  registry_http client;
  http_cancel_flag set(client, false);
  EXPECT_EQ(client.registrations, 0);
  set.cancel();  // no attached thread: nothing to set
  set.detach_for_thread();
  EXPECT_EQ(client.size(), 0u);
}

TEST(HttpCancelFlagTest, CancelSetsEveryAttachedThreadsFlagAndKeepsTheEntries) {
  registry_http client;
  http_cancel_flag set(client, false);
  std::atomic<bool>* flags[3] = {};
  std::thread::id ids[3];
  for (int i = 0; i < 3; ++i) {
    std::thread worker([&, i] {
      set.attach_for_thread();
      ids[i] = std::this_thread::get_id();
      flags[i] = client.flag_of(ids[i]);
    });
    // The join makes the worker's writes to ids and flags visible here before the checks below
    // read them.
    worker.join();
  }
  for (auto* flag : flags) {
    ASSERT_NE(flag, nullptr);
    EXPECT_FALSE(flag->load());
  }

  set.cancel();
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(flags[i]->load());
    // Cancelling sets the flag but leaves it registered; without the entry the client could not
    // see the flag at its next check.
    EXPECT_EQ(client.flag_of(ids[i]), flags[i]);
  }
}

TEST(HttpCancelFlagTest, CancelThreadSetsThatThreadsFlagAloneAndKeepsTheGeneration) {
  registry_http client;
  http_cancel_flag set(client, true);
  std::atomic<bool>* mine = client.flag_of(std::this_thread::get_id());
  std::atomic<bool>* other = nullptr;
  std::thread::id other_id;
  std::thread worker([&] {
    set.attach_for_thread();
    other_id = std::this_thread::get_id();
    other = client.flag_of(other_id);
  });
  worker.join();
  // Taken before the single-thread cancel, which must leave it unchanged: a moved generation would
  // also stop the queued jobs that captured the old value.
  const std::uint64_t generation = set.generation();

  set.cancel_thread(other_id);
  EXPECT_TRUE(other->load());
  EXPECT_FALSE(mine->load());
  EXPECT_EQ(set.generation(), generation);
  // A thread that is not attached has nothing to set.
  std::thread([&] { set.cancel_thread(std::this_thread::get_id()); }).join();
  EXPECT_FALSE(mine->load());
}

TEST(HttpCancelFlagTest, DetachRemovesOnlyTheCallingThreadsRegistration) {
  registry_http client;
  http_cancel_flag set(client, true);
  std::thread other([&] { set.attach_for_thread(); });
  // The worker ends without detaching and its entry stays, so the registry holds two: this
  // thread's from the constructor and the worker's.
  other.join();
  ASSERT_EQ(client.size(), 2u);

  set.detach_for_thread();
  EXPECT_EQ(client.size(), 1u);
  EXPECT_EQ(client.flag_of(std::this_thread::get_id()), nullptr);
  set.detach_for_thread();  // not attached any more: nothing happens
  EXPECT_EQ(client.size(), 1u);
}

TEST(HttpCancelFlagTest, DestroyingTheSetUnregistersAllItsFlags) {
  registry_http client;
  {
    http_cancel_flag set(client, true);
    std::thread other([&] { set.attach_for_thread(); });
    other.join();
    ASSERT_EQ(client.size(), 2u);
  }
  // The worker was gone before the set was destroyed, so its entry had to be removed from this
  // thread.
  EXPECT_EQ(client.size(), 0u);

  http_cancel_flag set(client, true);
  set.detach_all();
  EXPECT_EQ(client.size(), 0u);
}

TEST(HttpCancelFlagTest, LaterSetTakesOverTheThreadAndDetachingTheEarlierOneKeepsIt) {
  registry_http client;
  http_cancel_flag first(client, true);
  http_cancel_flag second(client, true);
  // Both sets attached this thread, and the registry keeps the later registration, so this is the
  // flag of the second set.
  std::atomic<bool>* registered = client.flag_of(std::this_thread::get_id());

  first.cancel();
  EXPECT_FALSE(registered->load()) << "the earlier set no longer reaches this thread";
  // The flag of the first set is no longer in the registry, so detaching it must not remove the
  // entry that now belongs to the second.
  first.detach_for_thread();
  EXPECT_EQ(client.flag_of(std::this_thread::get_id()), registered);
  second.cancel();
  EXPECT_TRUE(registered->load());
}

// A job captures the generation when it is queued; a cancel before it attaches is not lost.
TEST(HttpCancelFlagTest, CancelWhileAJobIsQueuedReachesItWhenItAttaches) {
  registry_http client;
  http_cancel_flag set(client, false);
  const std::uint64_t superseded = set.generation();
  set.cancel();
  const std::uint64_t current = set.generation();
  EXPECT_NE(superseded, current);

  std::atomic<bool>* superseded_flag = nullptr;
  std::thread old_job([&] {
    // The generation passed in is older than the set's, so the flag comes up already true instead
    // of cleared, with no further cancel needed.
    set.attach_for_thread(superseded);
    superseded_flag = client.flag_of(std::this_thread::get_id());
  });
  old_job.join();
  ASSERT_NE(superseded_flag, nullptr);
  EXPECT_TRUE(superseded_flag->load());

  // This generation was read after the cancel and still matches, so the flag starts cleared.
  set.attach_for_thread(current);
  EXPECT_FALSE(client.flag_of(std::this_thread::get_id())->load());
}

TEST(HttpCancelFlagTest, AttachmentHoldsTheThreadForItsScopeOnly) {
  registry_http client;
  http_cancel_flag set(client, false);
  const std::uint64_t queued = set.generation();
  {
    // Attaches on construction and detaches at the end of the block, which the size check after it
    // confirms.
    http_cancel_attachment attached(set, queued);
    ASSERT_NE(client.flag_of(std::this_thread::get_id()), nullptr);
    EXPECT_FALSE(client.flag_of(std::this_thread::get_id())->load());
  }
  EXPECT_EQ(client.size(), 0u);

  set.cancel();
  {
    // The value of queued dates from before the cancel, so even a fresh attachment starts with its
    // flag set.
    http_cancel_attachment superseded(set, queued);
    EXPECT_TRUE(client.flag_of(std::this_thread::get_id())->load());
  }
  EXPECT_EQ(client.size(), 0u);
}

}  // namespace
}  // namespace qor

namespace qor {
namespace {

// The libcurl result for a transfer that its progress callback told to stop.
constexpr int kAbortedByCallback = 42;

// The cancel flags against the real client and the stand-in service.
class HttpCancelTransferTest : public ::testing::Test {
 protected:
  // One service is shared by all tests of the suite; it starts before the first and is deleted
  // after the last.
  static void SetUpTestSuite() { standin_ = new testing_support::standin_service(); }
  static void TearDownTestSuite() {
    delete standin_;
    standin_ = nullptr;
  }

  void SetUp() override {
    http_.set_interceptor([this](http_response*, int, const http_repeat&) { ++intercepted_; });
  }

  // The code of a transfer on the calling thread: 42 when cancelled, otherwise the status.
  int fetch(const std::string& path, const http_progress& progress = {}) {
    try {
      return static_cast<int>(http_.get(standin_->url(path), {}, {}, progress)->code);
    } catch (const http_error& e) {
      // Other errors come back negated so that they cannot pass for an HTTP status: error 7 gives
      // -7. The abort code stays at 42, below the range of HTTP statuses, which starts at 100.
      return e.get_code() == kAbortedByCallback ? kAbortedByCallback : -e.get_code();
    }
  }

  static testing_support::standin_service* standin_;
  fs_impl fs_;
  // Must stay declared after fs_ and before http_: members are initialised in declaration order,
  // the client is built from fs_, and http_ is bound to the client.
  curl_http client_{"tavrenholt-test/1.0", fs_, standin_->ca_file()};
  http& http_ = client_;
  std::atomic<int> intercepted_{0};
};

testing_support::standin_service* HttpCancelTransferTest::standin_ = nullptr;

TEST_F(HttpCancelTransferTest, CancelAbortsTheRunningTransferOfEveryAttachedThread) {
  http_cancel_flag set(client_, false);
  std::atomic<int> running{0};
  int codes[3] = {0, 0, 0};
  std::vector<std::thread> workers;
  for (int i = 0; i < 3; ++i) {
    workers.emplace_back([&, i] {
      set.attach_for_thread();
      bool counted = false;
      codes[i] = fetch("/slow?seconds=40", [&](long long, long long, long long, long long) {
        // Progress is reported many times per transfer, so each worker counts itself once only.
        // When running reaches 3, every worker has attached and is inside its transfer; a cancel
        // sent before an attach would be cleared by it, and that transfer would go on.
        if (!counted) ++running;
        counted = true;
      });
      set.detach_for_thread();
    });
  }
  while (running.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  set.cancel();
  for (auto& worker : workers) worker.join();
  for (int code : codes) EXPECT_EQ(code, kAbortedByCallback);
  // An aborted transfer must not reach the interceptor.
  EXPECT_EQ(intercepted_.load(), 0);
}

TEST_F(HttpCancelTransferTest, AThreadStaysCancelledUntilItAttachesAgain) {
  http_cancel_flag set(client_, true);
  set.cancel();
  EXPECT_EQ(fetch("/echo"), kAbortedByCallback);
  // The second fetch shows that an abort does not use up the flag; it stays set until the thread
  // attaches again.
  EXPECT_EQ(fetch("/echo"), kAbortedByCallback);
  set.attach_for_thread();
  EXPECT_EQ(fetch("/echo"), 200);
}

TEST_F(HttpCancelTransferTest, DetachedOrDestroyedSetsNoLongerReachTheThread) {
  http_cancel_flag set(client_, true);
  set.detach_for_thread();
  set.cancel();
  EXPECT_EQ(fetch("/echo"), 200);

  {
    // Goes out of scope with its flag set. The client must have dropped the flag by then, or the
    // next transfer would read a destroyed object.
    http_cancel_flag scoped(client_, true);
    scoped.cancel();
  }
  EXPECT_EQ(fetch("/echo"), 200);
}

TEST_F(HttpCancelTransferTest, SupersededQueuedJobStopsAtItsFirstTransfer) {
  http_cancel_flag set(client_, false);
  // Queued, then superseded by a new job before any worker picked it up.
  const std::uint64_t old_job = set.generation();
  set.cancel();
  const std::uint64_t new_job = set.generation();

  int old_code = 0;
  int new_code = 0;
  // The two workers may overlap in time. Each has a flag of its own, so the old job's set flag
  // does not stop the new one.
  std::thread old_worker([&] {
    set.attach_for_thread(old_job);
    old_code = fetch("/echo");
    set.detach_for_thread();
  });
  std::thread new_worker([&] {
    set.attach_for_thread(new_job);
    new_code = fetch("/echo");
    set.detach_for_thread();
  });
  old_worker.join();
  new_worker.join();
  EXPECT_EQ(old_code, kAbortedByCallback);
  EXPECT_EQ(new_code, 200);
  EXPECT_EQ(intercepted_.load(), 1) << "only the new job's reply is intercepted";
}

}  // namespace
}  // namespace qor
