/*
 * Checks, on real threads and the real clock, the order in which workers run actions, the threads
 * that the new-thread and event-loop schedulers use, and how subscribe_on and observe_on move work
 * off the test's thread. Handlers record into a collector; the test thread emits or schedules,
 * waits on that collector, then compares values and thread ids. Handlers capture test locals by
 * reference, so a test has to wait for its work or unsubscribe before those locals go. The last
 * test runs in a child process because it ends in std::exit.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "collector.h"
#include "rx/rx.h"

namespace {

using namespace std::chrono_literals;
using rx_testing::collector;

TEST(WorkerTest, RunsByDueTimeThenByScheduleOrderOnOneThread) {
  auto w = rx::schedulers::make_new_thread().create_worker();
  collector<int> c;
  const auto now = rx::schedulers::clock::now();
  // The due times run against the order of the calls, so plain first-in-first-out would record 4,
  // 2, 3, 1. The two actions due at 30ms are a tie that only schedule order can settle.
  w.schedule(now + 60ms, [&] { c.next(4); });
  w.schedule(now + 30ms, [&] { c.next(2); });
  w.schedule(now + 30ms, [&] { c.next(3); });
  w.schedule([&] { c.next(1); });
  ASSERT_TRUE(c.wait_for_values(4));
  EXPECT_EQ(c.values(), (std::vector<int>{1, 2, 3, 4}));
  const auto threads = c.threads();
  EXPECT_EQ(std::set<std::thread::id>(threads.begin(), threads.end()).size(), 1u);
  EXPECT_NE(threads[0], std::this_thread::get_id());
  w.unsubscribe();
}

TEST(WorkerTest, EndedWorkerDropsPendingActionsAndAcceptsNoMore) {
  for (auto make : {rx::schedulers::make_new_thread, rx::schedulers::make_event_loop}) {
    auto w = make().create_worker();
    collector<int> c;
    w.schedule(rx::schedulers::clock::now() + 50ms, [&] { c.next(1); });
    w.unsubscribe();
    w.schedule([&] { c.next(2); });
    // A later worker on the same kind of scheduler still runs.
    auto probe = make().create_worker();
    // Due about 50ms after the dropped action would have been, so if 1 had survived it should be
    // in the list before 3 arrives.
    probe.schedule(rx::schedulers::clock::now() + 100ms, [&] { c.next(3); });
    ASSERT_TRUE(c.wait_for_values(1));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(c.values(), std::vector<int>{3});
    probe.unsubscribe();
  }
}

TEST(WorkerTest, ThrowingActionIsReportedAndTheLoopGoesOn) {
  rx_testing::unhandled_errors unhandled;
  auto w = rx::schedulers::make_new_thread().create_worker();
  collector<int> c;
  w.schedule([] { throw std::runtime_error("action failed"); });
  w.schedule([&] { c.next(1); });
  ASSERT_TRUE(c.wait_for_values(1));
  ASSERT_TRUE(unhandled.wait_for(1));
  EXPECT_EQ(unhandled.texts(), std::vector<std::string>{"action failed"});
  w.unsubscribe();
}

TEST(NewThreadTest, EachSubscriptionGetsAThreadOfItsOwn) {
  rx::subjects::subject<int> a, b;
  collector<int> seen_a, seen_b;
  // Both streams share this one coordination, so the separate threads must come from each
  // subscription and not from separate coordination objects.
  auto coordination = rx::observe_on_new_thread();
  auto sa = a.get_observable().observe_on(coordination).subscribe([&](int v) { seen_a.next(v); });
  auto sb = b.get_observable().observe_on(coordination).subscribe([&](int v) { seen_b.next(v); });
  a.get_subscriber().on_next(1);
  b.get_subscriber().on_next(2);
  ASSERT_TRUE(seen_a.wait_for_values(1));
  ASSERT_TRUE(seen_b.wait_for_values(1));
  EXPECT_NE(seen_a.threads()[0], seen_b.threads()[0]);
  EXPECT_NE(seen_a.threads()[0], std::this_thread::get_id());
  sa.unsubscribe();
  sb.unsubscribe();
}

// One-shot background jobs on the event loop: however fast they are issued,
// from whichever thread, they run one at a time in the order issued, and
// each one's completion runs after its own work.
TEST(EventLoopTest, JobsRunOneAtATimeInIssueOrder) {
  constexpr int kJobs = 200;
  std::atomic<int> running{0};
  std::atomic<int> overlaps{0};
  collector<int> work_order, done_order;
  for (int i = 0; i < kJobs; ++i) {
    // Copies i, since the job may run after the loop has moved on; the rest is taken by reference
    // and stays alive while the test waits for all completions.
    rx::observable<>::create<int>([&, i](rx::subscriber<int> s) {
      // The count includes this job, so a result of 2 or more means another was inside the block
      // at the same time.
      if (++running > 1) ++overlaps;
      work_order.next(i);
      if (i % 3 == 0) std::this_thread::yield();
      --running;
      s.on_completed();
    })
        .subscribe_on(rx::observe_on_event_loop())
        .subscribe([](int) {}, [](rx::error_ptr) {}, [&, i] { done_order.next(i); });
  }
  // Each job records its work before it completes, so 200 completions mean work_order is full too.
  ASSERT_TRUE(done_order.wait_for_values(kJobs));
  std::vector<int> expected;
  for (int i = 0; i < kJobs; ++i) expected.push_back(i);
  EXPECT_EQ(work_order.values(), expected);
  EXPECT_EQ(done_order.values(), expected);
  EXPECT_EQ(overlaps, 0);
  const auto threads = work_order.threads();
  EXPECT_EQ(std::set<std::thread::id>(threads.begin(), threads.end()).size(), 1u);
  EXPECT_NE(threads[0], std::this_thread::get_id());
}

TEST(EventLoopTest, FailingJobReachesItsErrorHandlerAndLaterJobsStillRun) {
  collector<int> c;
  rx::observable<>::create<int>(
      [](rx::subscriber<int>) { throw std::runtime_error("write failed"); })
      .subscribe_on(rx::observe_on_event_loop())
      .subscribe([](int) {}, [&](rx::error_ptr e) { c.error(e); }, [&] { c.completed(); });
  rx::observable<>::create<int>([](rx::subscriber<int> s) {
    s.on_next(1);
    s.on_completed();
  })
      .subscribe_on(rx::observe_on_event_loop())
      .subscribe([&](int v) { c.next(v); });
  // Waiting for the second job is enough: the event loop runs jobs in issue order, so the first
  // one's error is already recorded.
  ASSERT_TRUE(c.wait_for_values(1));
  EXPECT_EQ(c.errors(), std::vector<std::string>{"write failed"});
  // The second subscriber passes no completion handler, so this count concerns the failing job
  // alone.
  EXPECT_EQ(c.completions(), 0);
}

TEST(SubscribeOnTest, SubscribesOnAnotherThreadAndStillEmitsThere) {
  collector<int> c;
  // Emits from within the subscribe function, so the handler runs on the thread that subscribe_on
  // chose.
  rx::observable<>::create<int>([](rx::subscriber<int> s) {
    s.on_next(1);
    s.on_completed();
  })
      .subscribe_on(rx::observe_on_new_thread())
      .subscribe([&](int v) { c.next(v); }, [&] { c.completed(); });
  ASSERT_TRUE(c.wait_for_end());
  EXPECT_EQ(c.values(), std::vector<int>{1});
  EXPECT_NE(c.threads()[0], std::this_thread::get_id());
}

TEST(SubscribeOnTest, UnsubscribingBeforeTheStepRunsSkipsIt) {
  std::atomic<bool> subscribed{false};
  auto slow_start = rx::observable<>::create<int>([&](rx::subscriber<int>) { subscribed = true; });
  // The event loop is busy with a job, so the subscribe step waits behind it.
  std::atomic<bool> release{false};
  rx::observable<>::create<int>([&](rx::subscriber<int> s) {
    while (!release) std::this_thread::sleep_for(1ms);
    s.on_completed();
  })
      .subscribe_on(rx::observe_on_event_loop())
      .subscribe([](int) {});
  auto sub = slow_start.subscribe_on(rx::observe_on_event_loop()).subscribe([](int) {});
  // Comes while the step is still queued behind the blocked job; releasing the job first could let
  // the step run before this call.
  sub.unsubscribe();
  release = true;
  collector<int> marker;
  // Queued behind both the blocked job and the cancelled step, so once the marker arrives the loop
  // has gone past the point where subscribed would have been set.
  auto w = rx::schedulers::make_event_loop().create_worker();
  w.schedule([&] { marker.next(0); });
  ASSERT_TRUE(marker.wait_for_values(1));
  EXPECT_FALSE(subscribed);
}

TEST(ObserveOnTest, DeliversEverythingInOrderOnOneWorkerThread) {
  constexpr int kValues = 1000;
  rx::subjects::subject<int> subject;
  collector<int> c;
  subject.get_observable()
      .observe_on(rx::observe_on_new_thread())
      .subscribe([&](int v) { c.next(v); }, [&] { c.completed(); });
  for (int i = 0; i < kValues; ++i) subject.get_subscriber().on_next(i);
  subject.get_subscriber().on_completed();
  ASSERT_TRUE(c.wait_for_end());
  const auto values = c.values();
  // Fatal on a mismatch, so the indexing below can't run past the end.
  ASSERT_EQ(values.size(), static_cast<size_t>(kValues));
  for (int i = 0; i < kValues; ++i) ASSERT_EQ(values[i], i);
  const auto threads = c.threads();
  EXPECT_EQ(std::set<std::thread::id>(threads.begin(), threads.end()).size(), 1u);
  EXPECT_NE(threads[0], std::this_thread::get_id());
}

// The emitter must not wait for a slow handler behind observe_on.
TEST(ObserveOnTest, EmitterDoesNotWaitForTheHandler) {
  rx::subjects::subject<int> subject;
  std::atomic<bool> release{false};
  collector<int> c;
  auto sub = subject.get_observable().observe_on(rx::observe_on_new_thread()).subscribe([&](int v) {
    while (!release) std::this_thread::sleep_for(1ms);
    c.next(v);
  });
  // Emits from a second thread so that a blocked emitter shows up as a timeout here instead of
  // hanging the test.
  auto emitting = std::async(std::launch::async, [&] {
    for (int i = 0; i < 100; ++i) subject.get_subscriber().on_next(i);
  });
  const bool emitted = emitting.wait_for(rx_testing::kPatience) == std::future_status::ready;
  EXPECT_TRUE(c.values().empty());
  // Must come before get(): an emitter that did wait for the handler would otherwise never finish,
  // and neither would the test.
  release = true;
  emitting.get();
  EXPECT_TRUE(emitted);
  ASSERT_TRUE(c.wait_for_values(100));
  sub.unsubscribe();
}

// Streams that are never ended, as a presenter's are, and a job still running
// on the event loop must let the process exit cleanly.
TEST(ProcessExitTest, LiveStreamsAndABusyEventLoopDoNotDisturbExit) {
  // The threadsafe style starts the child by running the test binary afresh, which matters as
  // earlier tests may have left threads behind, such as the event loop's.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto* progress = new rx::subjects::subject<int>;  // never destroyed
        progress->get_observable()
            .subscribe_on(rx::observe_on_new_thread())
            .sample_with_time(1ms, rx::observe_on_new_thread())
            .subscribe([](int) {});
        rx::subjects::subject<int> signal;
        signal.get_observable().debounce(1ms, rx::observe_on_new_thread()).subscribe([](int) {});
        rx::observable<>::create<int>([](rx::subscriber<int> s) {
          // Keeps the event loop occupied so that std::exit is likely to arrive in the middle of
          // this job.
          std::this_thread::sleep_for(50ms);
          s.on_completed();
        })
            .subscribe_on(rx::observe_on_event_loop())
            .subscribe([](int) {});
        for (int i = 0; i < 100; ++i) {
          // std::exit destroys static objects but not this block's locals, so both subjects are
          // still alive when the process ends.
          progress->get_subscriber().on_next(i);
          signal.get_subscriber().on_next(i);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
