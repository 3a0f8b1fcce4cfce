/*
 * Exercises the real thread pool and its inline mock: task order, exactly-once execution, survival
 * of throwing tasks, stopping, and failure to start a thread. Tasks report through atomics or a
 * locked vector, and the test thread polls these with eventually, since push does not wait for the
 * task. Where timing matters, a task holds its worker until a flag is set, so the queue is in a
 * known state before the check. The start failure runs in a child process because it changes
 * process-wide limits.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "thread_pool_impl.h"
#include "thread_pool_mock.h"

namespace qor {
namespace {

using namespace std::chrono_literals;

// Polls `done` until it holds or a generous deadline passes.
template <typename Pred>
bool eventually(Pred done, std::chrono::milliseconds limit = 20s) {
  // The steady clock keeps the limit independent of changes to the system time. The condition is
  // tested again after each sleep before the deadline is looked at, so a late success still
  // counts.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(ThreadPool, OneWorkerRunsTasksInPushOrderAndNestedPushesAfter) {
  thread_pool_impl pool(1);
  std::mutex mutex;
  std::vector<int> order;
  auto record = [&](int value) {
    std::lock_guard<std::mutex> lock(mutex);
    order.push_back(value);
  };
  std::atomic<bool> all_pushed{false};
  // This task holds the only worker until all 200 others are queued. Without it, the nested push
  // could land between them and 1000 would not be last.
  pool.push([&] {
    while (!all_pushed) std::this_thread::sleep_for(1ms);
    record(0);
    // Pushed from inside a task: it joins the back of the queue.
    pool.push([&] { record(1000); });
  });
  for (int i = 1; i <= 200; ++i) pool.push([&record, i] { record(i); });
  all_pushed = true;

  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return order.size() == 202;
  }));
  std::lock_guard<std::mutex> lock(mutex);
  for (int i = 0; i <= 200; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(order.back(), 1000);
}

TEST(ThreadPool, PushesFromManyThreadsEachRunExactlyOnce) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 1000;
  // Sized once here, as atomics can't be moved. Each task owns one slot: thread 2 with i = 5 marks
  // 2005.
  std::vector<std::atomic<int>> runs(kThreads * kPerThread);
  std::atomic<int> total{0};
  {
    thread_pool_impl pool(4);
    std::vector<std::thread> pushers;
    for (int t = 0; t < kThreads; ++t) {
      pushers.emplace_back([&, t] {
        for (int i = 0; i < kPerThread; ++i) {
          pool.push([&, id = t * kPerThread + i] {
            ++runs[id];
            ++total;
          });
        }
      });
    }
    for (auto& pusher : pushers) pusher.join();
    // The wait has to happen before the pool leaves scope, because stopping drops tasks that are
    // still queued.
    ASSERT_TRUE(eventually([&] { return total == kThreads * kPerThread; }));
  }
  for (const auto& count : runs) ASSERT_EQ(count, 1);
}

TEST(ThreadPool, ThrowingTasksDoNotEndTheirWorker) {
  thread_pool_impl pool(1);
  std::atomic<bool> ran{false};
  pool.push([] { throw std::runtime_error("task failure"); });
  // An int is not a std::exception, so the worker has to catch more than that type.
  pool.push([] { throw 7; });
  pool.push([&] { ran = true; });
  EXPECT_TRUE(eventually([&] { return ran.load(); }));
}

TEST(ThreadPool, StoppingWaitsForRunningTasksAndDropsQueuedOnes) {
  auto pool = std::make_unique<thread_pool_impl>(2);
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  std::atomic<int> queued_runs{0};
  for (int i = 0; i < 2; ++i) {
    pool->push([&, p = pool.get()] {
      ++started;
      // Still busy when the stop comes, so that nothing queued can slip in.
      while (!p->should_exit()) std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(50ms);
      ++finished;
    });
  }
  ASSERT_TRUE(eventually([&] { return started == 2; }));
  // After the reset below, only the copies inside the five queued tasks keep the token alive, so
  // the weak pointer expires once all of them are destroyed.
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  for (int i = 0; i < 5; ++i) pool->push([&, token] { ++queued_runs; });
  token.reset();

  pool->destroy_blocking();
  EXPECT_EQ(finished, 2);
  EXPECT_EQ(queued_runs, 0);
  // The dropped tasks are destroyed, which releases whatever they hold.
  EXPECT_TRUE(watch.expired());

  // A task pushed onto the stopped pool is destroyed at once without running.
  auto late = std::make_shared<int>(0);
  std::weak_ptr<int> late_watch = late;
  pool->push([&, late] { ++queued_runs; });
  late.reset();
  EXPECT_TRUE(late_watch.expired());
  pool.reset();
  EXPECT_EQ(queued_runs, 0);
}

// The first field of statm is the total mapped size in pages.
size_t virtual_memory_bytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

TEST(ThreadPoolDeathTest, ThreadStartFailureJoinsStartedWorkersAndRethrows) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizers need more address space than this test leaves";
#endif
  // Big thread stacks under a capped address space: a few threads start, then one cannot.
  // Workers left joinable would end the child through std::terminate instead.
  EXPECT_EXIT(
      {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 64u << 20);
        pthread_setattr_default_np(&attr);
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = virtual_memory_bytes() + (256u << 20);
        setrlimit(RLIMIT_AS, &limit);
        try {
          // With 256 MiB of room and 64 MiB per stack, only about four threads fit, far from 64.
          // Exit code 2 marks a constructor that succeeded, 0 the expected exception.
          thread_pool_impl pool(64);
          std::_Exit(2);
        } catch (const std::system_error&) {
          std::_Exit(0);
        }
      },
      ::testing::ExitedWithCode(0), "");
}

// The mock runs the task inside push, so an exception reaches the caller, whereas the real pool
// keeps it in the worker.
TEST(ThreadPoolMock, RunsInlineAndPassesFailuresToTheCaller) {
  thread_pool_mock pool;
  std::thread::id ran_on;
  pool.push([&] { ran_on = std::this_thread::get_id(); });
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_THROW(pool.push([] { throw std::runtime_error("inline failure"); }), std::runtime_error);
  EXPECT_THROW(pool.push(std::function<void()>()), std::bad_function_call);
}

}  // namespace
}  // namespace qor
