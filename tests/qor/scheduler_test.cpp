#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "schedule.h"
#include "scheduler_impl.h"
#include "thread_pool_impl.h"

namespace qor {
namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

constexpr auto kGenerous = 20s;

template <typename Pred>
bool eventually(Pred done, std::chrono::milliseconds limit = kGenerous) {
  const auto deadline = clock_type::now() + limit;
  while (!done()) {
    if (clock_type::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Runs `work` on its own thread and reports whether it ended within the limit. A hang leaves
// the thread behind and fails the test instead of blocking the whole run.
bool finishes(std::function<void()> work, std::chrono::milliseconds limit = kGenerous) {
  auto ended = std::make_shared<std::promise<void>>();
  std::future<void> signal = ended->get_future();
  std::thread([work = std::move(work), ended] {
    work();
    ended->set_value();
  }).detach();
  return signal.wait_for(limit) == std::future_status::ready;
}

class SchedulerTest : public ::testing::Test {
 protected:
  thread_pool_impl pool_{4};
  scheduler_impl scheduler_{pool_};
};

TEST_F(SchedulerTest, AfterRunsOnceUnlessDestroyedFirst) {
  std::atomic<int> runs{0};
  // Three times the limit of `finishes`: only a job that the destruction wakes lets it return
  // in time. One that is not woken still ends after its delay, and the test with it.
  auto early = scheduler_.after(std::chrono::milliseconds(3 * kGenerous).count(), [&] { ++runs; });
  // Time for the job to reach its sleep; one still queued must not run either.
  std::this_thread::sleep_for(50ms);
  auto* raw = early.release();
  ASSERT_TRUE(finishes([raw] { delete raw; }));
  // The destruction waited for the job to end, so a run would have been counted by now.
  EXPECT_EQ(runs, 0);

  auto ran = scheduler_.after(20, [&] { ++runs; });
  ASSERT_TRUE(eventually([&] { return runs == 1; }));
  ran.reset();
  EXPECT_EQ(runs, 1);
}

TEST_F(SchedulerTest, LongDelayIsCancelledByDestruction) {
  std::atomic<int> runs{0};
  auto far = scheduler_.after(3600 * 1000, [&] { ++runs; });
  auto later = scheduler_.at(std::time(nullptr) + 3600, [&] { ++runs; });
  auto* a = far.release();
  auto* b = later.release();
  EXPECT_TRUE(finishes([a, b] {
    delete a;
    delete b;
  }));
  EXPECT_EQ(runs, 0);
}

TEST_F(SchedulerTest, AtInThePastRunsAtOnce) {
  std::atomic<int> runs{0};
  auto past = scheduler_.at(std::time(nullptr) - 3600, [&] { ++runs; });
  EXPECT_TRUE(eventually([&] { return runs == 1; }));
}

TEST_F(SchedulerTest, EveryWaitsOnePeriodAfterEachRunEnded) {
  constexpr auto kPeriod = 30ms;
  constexpr auto kRunTime = 20ms;
  std::mutex mutex;
  std::vector<clock_type::time_point> starts, ends;
  const auto created = clock_type::now();
  auto repeating = scheduler_.every(kPeriod.count(), [&] {
    const auto start = clock_type::now();
    std::this_thread::sleep_for(kRunTime);
    std::lock_guard<std::mutex> lock(mutex);
    starts.push_back(start);
    ends.push_back(clock_type::now());
  });
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return starts.size() >= 4;
  }));
  repeating.reset();
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_GE(starts[0] - created, kPeriod);
  for (size_t i = 1; i < starts.size(); ++i) EXPECT_GE(starts[i] - ends[i - 1], kPeriod);
}

TEST_F(SchedulerTest, ChangedIntervalAppliesFromTheNextSleep) {
  std::unique_ptr<schedule> holder;
  std::promise<void> assigned;
  std::shared_future<void> ready = assigned.get_future().share();
  std::atomic<int> runs{0};
  holder = scheduler_.every(10, [&, ready] {
    ready.wait();
    // Changed during a run: the sleep that follows it already takes the hour.
    if (++runs == 1) holder->change_interval(3600 * 1000);
  });
  assigned.set_value();
  ASSERT_TRUE(eventually([&] { return runs == 1; }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(holder->get_interval(), 3600 * 1000);
  auto* raw = holder.release();
  EXPECT_TRUE(finishes([raw] { delete raw; }));
}

TEST_F(SchedulerTest, CancelDuringARunLetsItFinishAndDestructionWaitsForIt) {
  std::atomic<int> runs{0};
  std::atomic<bool> running{false}, release{false}, finished{false};
  auto repeating = scheduler_.every(5, [&] {
    ++runs;
    running = true;
    while (!release) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);
    finished = true;
  });
  ASSERT_TRUE(eventually([&] { return running.load(); }));
  repeating->cancel();
  release = true;
  // Cancelled already, yet the handle must still wait for the job before it goes.
  repeating.reset();
  EXPECT_TRUE(finished);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(runs, 1);
}

TEST_F(SchedulerTest, ThrowingOrEmptyTasksDoNotEndTheSchedule) {
  std::atomic<int> runs{0};
  auto throwing = scheduler_.every(5, [&] {
    ++runs;
    throw std::runtime_error("scheduled failure");
  });
  auto empty = scheduler_.every(5, std::function<void()>());
  EXPECT_TRUE(eventually([&] { return runs >= 3; }));
}

TEST_F(SchedulerTest, DestroyedFromInsideItsOwnTask) {
  for (bool repeat : {false, true}) {
    SCOPED_TRACE(repeat ? "every" : "after");
    std::unique_ptr<schedule> holder;
    std::promise<void> assigned;
    std::shared_future<void> ready = assigned.get_future().share();
    std::atomic<int> runs{0};
    std::atomic<bool> destroyed{false};
    auto task = [&, ready] {
      ready.wait();
      ++runs;
      holder.reset();
      destroyed = true;
    };
    holder = repeat ? scheduler_.every(5, task) : scheduler_.after(5, task);
    assigned.set_value();
    ASSERT_TRUE(eventually([&] { return destroyed.load(); }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(runs, 1);
  }
}

TEST(ScheduleOnStoppedPool, QueuedOrLateJobsDoNotHangTheDestructor) {
  auto pool = std::make_unique<thread_pool_impl>(1);
  std::atomic<bool> busy{false};
  pool->push([&, p = pool.get()] {
    busy = true;
    while (!p->should_exit()) std::this_thread::sleep_for(1ms);
  });
  ASSERT_TRUE(eventually([&] { return busy.load(); }));
  std::atomic<int> runs{0};
  // Its job waits behind the busy worker and is dropped when the pool stops.
  auto queued = schedule::after(*pool, 1, [&] { ++runs; });
  pool->destroy_blocking();
  auto* raw = queued.release();
  EXPECT_TRUE(finishes([raw] { delete raw; }));

  auto late = schedule::every(*pool, 1, [&] { ++runs; });
  raw = late.release();
  EXPECT_TRUE(finishes([raw] { delete raw; }));
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace qor
