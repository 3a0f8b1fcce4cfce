// The virtual clock: time operators on it deliver exactly at the ticks the
// test asks for, on the test's own thread.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "rx/rx.h"
#include "rx/test_scheduler.h"

namespace {

using namespace std::chrono_literals;
using progress = std::pair<long long, long long>;

TEST(TestSchedulerTest, RunsDueActionsInTimeOrderWithTheClockAtEachOne) {
  rx::schedulers::test_scheduler clock;
  const auto start = clock.now();
  rx::schedulers::worker w = clock.get_scheduler().create_worker();
  std::vector<std::pair<int, std::chrono::milliseconds>> ran;
  auto record = [&](int n) {
    return [&, n] {
      ran.emplace_back(n,
                       std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start));
    };
  };
  w.schedule(start + 30ms, record(3));
  w.schedule(start + 10ms, record(1));
  w.schedule(start + 10ms, record(2));
  // An action scheduling another that falls due within the same advance.
  w.schedule(start + 20ms, [&, record] { w.schedule(clock.now() + 5ms, record(4)); });

  EXPECT_TRUE(ran.empty());
  clock.advance_by(25ms);
  EXPECT_EQ(ran, (std::vector<std::pair<int, std::chrono::milliseconds>>{
                     {1, 10ms}, {2, 10ms}, {4, 25ms}}));
  EXPECT_EQ(clock.now(), start + 25ms);
  clock.advance_by(5ms);
  ASSERT_EQ(ran.size(), 4u);
  EXPECT_EQ(ran.back(), std::make_pair(3, 30ms));

  // An ended worker's actions are dropped.
  w.schedule(clock.now() + 1ms, record(5));
  w.unsubscribe();
  clock.advance_by(1s);
  EXPECT_EQ(ran.size(), 4u);
}

TEST(TestSchedulerTest, SampleWithTimeTicksAtSubscriptionThenEveryPeriod) {
  rx::schedulers::test_scheduler clock;
  rx::subjects::subject<progress> subject;
  std::vector<progress> seen;
  std::vector<std::thread::id> threads;
  auto sub = subject.get_observable()
                 .sample_with_time(100ms, clock.coordination())
                 .subscribe([&](const progress& p) {
                   seen.push_back(p);
                   threads.push_back(std::this_thread::get_id());
                 });
  // The first tick is at subscription: a value emitted before it passes at once.
  subject.get_subscriber().on_next({1, 10});
  clock.advance_by(0ms);
  EXPECT_EQ(seen, (std::vector<progress>{{1, 10}}));

  // A burst within one period: only its last value, at the period's end.
  subject.get_subscriber().on_next({100, 1000});
  subject.get_subscriber().on_next({200, 1000});
  subject.get_subscriber().on_next({300, 1000});
  clock.advance_by(99ms);
  EXPECT_EQ(seen.size(), 1u);
  clock.advance_by(1ms);
  EXPECT_EQ(seen, (std::vector<progress>{{1, 10}, {300, 1000}}));

  // Empty periods pass nothing.
  clock.advance_by(500ms);
  EXPECT_EQ(seen.size(), 2u);
  subject.get_subscriber().on_next({5, 10});
  clock.advance_by(100ms);
  EXPECT_EQ(seen.back(), progress(5, 10));
  EXPECT_EQ(threads.back(), std::this_thread::get_id());
  sub.unsubscribe();
}

TEST(TestSchedulerTest, DebounceWaitsForTheQuietPeriodOnTheVirtualClock) {
  rx::schedulers::test_scheduler clock;
  rx::subjects::subject<int> signal;
  std::vector<int> seen;
  auto sub = signal.get_observable().debounce(1000ms, clock.coordination()).subscribe([&](int v) {
    seen.push_back(v);
  });
  signal.get_subscriber().on_next(1);
  clock.advance_by(600ms);
  signal.get_subscriber().on_next(2);
  clock.advance_by(999ms);
  EXPECT_TRUE(seen.empty());
  clock.advance_by(1ms);
  EXPECT_EQ(seen, std::vector<int>{2});
  sub.unsubscribe();
}

}  // namespace
