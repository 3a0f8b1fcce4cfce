// Periods are short and every wait is bounded and generous: the assertions
// are about which values pass, never about how late they arrive.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "collector.h"
#include "rx/rx.h"
#include "rx/test_scheduler.h"
#include "testing/burst_timer.h"

namespace {

using namespace std::chrono_literals;
using rx_testing::collector;
using progress = std::pair<long long, long long>;

TEST(SampleWithTimeTest, PassesOnlyTheNewestValuePerTickOnTheSamplingThread) {
  rx::subjects::subject<progress> subject;
  collector<progress> c;
  auto sub = subject.get_observable()
                 .subscribe_on(rx::observe_on_new_thread())
                 .sample_with_time(50ms, rx::observe_on_new_thread())
                 .subscribe([&](const progress& p) { c.next(p); });
  // subscribe_on registers asynchronously: wait until the subject sees it.
  while (!subject.has_observers()) std::this_thread::sleep_for(1ms);

  for (long long done = 1; done <= 1000; ++done) subject.get_subscriber().on_next({done, 1000});
  ASSERT_TRUE(c.wait_for_values(1));
  // Ticks with nothing new pass nothing.
  std::this_thread::sleep_for(200ms);
  const auto values = c.values();
  EXPECT_LT(values.size(), 50u);
  EXPECT_EQ(values.back(), progress(1000, 1000));
  EXPECT_NE(c.threads().back(), std::this_thread::get_id());

  subject.get_subscriber().on_next({5, 10});
  ASSERT_TRUE(c.wait_for_values(values.size() + 1));
  EXPECT_EQ(c.values().back(), progress(5, 10));
  sub.unsubscribe();
}

TEST(SampleWithTimeTest, CompletionFlushesTheHeldValueAndErrorsPassThrough) {
  {
    // On the virtual clock: on a thread of its own the tick at subscription may come after the
    // first value, which it would then rightly pass.
    rx::schedulers::test_scheduler clock;
    rx::subjects::subject<int> subject;
    std::vector<int> seen;
    int completions = 0;
    // A long period: the value is still held when the stream completes.
    auto sub = subject.get_observable()
                   .sample_with_time(1h, clock.coordination())
                   .subscribe([&](int v) { seen.push_back(v); }, [&] { ++completions; });
    clock.advance_by(0ms);  // the tick at subscription, with nothing to pass
    subject.get_subscriber().on_next(1);
    subject.get_subscriber().on_next(2);
    subject.get_subscriber().on_completed();
    clock.advance_by(0ms);
    EXPECT_EQ(seen, std::vector<int>{2});
    EXPECT_EQ(completions, 1);
  }
  {
    rx::subjects::subject<int> subject;
    collector<int> c;
    subject.get_observable()
        .sample_with_time(10ms, rx::observe_on_new_thread())
        .subscribe([&](int v) { c.next(v); }, [&](rx::error_ptr e) { c.error(e); });
    subject.get_subscriber().on_error(std::make_exception_ptr(std::runtime_error("stream broke")));
    ASSERT_TRUE(c.wait_for_end());
    EXPECT_EQ(c.errors(), std::vector<std::string>{"stream broke"});
  }
}

TEST(SampleWithTimeTest, EmitterNeverWaitsForASlowHandler) {
  rx::subjects::subject<int> subject;
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};
  collector<int> c;
  auto sub = subject.get_observable()
                 .sample_with_time(5ms, rx::observe_on_new_thread())
                 .subscribe([&](int v) {
                   entered = true;
                   while (!release) std::this_thread::sleep_for(1ms);
                   c.next(v);
                 });
  subject.get_subscriber().on_next(1);
  while (!entered) std::this_thread::sleep_for(1ms);
  // The handler is stuck on the first value; emitting must still go through.
  auto emitting = std::async(std::launch::async, [&] {
    for (int i = 2; i <= 1000; ++i) subject.get_subscriber().on_next(i);
  });
  const bool emitted = emitting.wait_for(rx_testing::kPatience) == std::future_status::ready;
  release = true;
  emitting.get();
  EXPECT_TRUE(emitted);
  ASSERT_TRUE(c.wait_for_values(2));
  EXPECT_EQ(c.values(), (std::vector<int>{1, 1000}));
  sub.unsubscribe();
}

// A burst the machine stalled in for a whole period may rightly come out split, so the two
// burst tests send theirs again, up to kTries times, until one arrives unbroken.
constexpr int kTries = 3;

TEST(DebounceTest, BurstsYieldTheirLastValueAfterTheQuietPeriod) {
  constexpr auto kPeriod = 300ms;
  for (int attempt = 1;; ++attempt) {
    rx::subjects::subject<int> signal;
    collector<int> c;
    auto sub = signal.get_observable()
                   .debounce(kPeriod, rx::observe_on_new_thread())
                   .subscribe([&](int v) { c.next(v); });
    testing_support::burst_timer first, second;
    for (int i = 1; i <= 100; ++i) first.call([&] { signal.get_subscriber().on_next(i); });
    ASSERT_TRUE(c.wait_for_values(1));
    for (int i = 101; i <= 200; ++i) second.call([&] { signal.get_subscriber().on_next(i); });
    ASSERT_TRUE(c.wait_for_values(2));
    std::this_thread::sleep_for(400ms);  // nothing more arrives after the burst
    sub.unsubscribe();
    if (!first.stalled(kPeriod) && !second.stalled(kPeriod)) {
      EXPECT_EQ(c.values(), (std::vector<int>{100, 200}));
      EXPECT_NE(c.threads()[0], std::this_thread::get_id());
      return;
    }
    ASSERT_LT(attempt, kTries) << "the machine stalled inside every burst";
  }
}

TEST(DebounceTest, ValuesKeepPushingTheDeadlineBack) {
  constexpr auto kPeriod = 400ms;
  for (int attempt = 1;; ++attempt) {
    rx::subjects::subject<int> signal;
    collector<int> c;
    auto sub = signal.get_observable()
                   .debounce(kPeriod, rx::observe_on_new_thread())
                   .subscribe([&](int v) { c.next(v); });
    // Gaps far shorter than the period: one value at the end, none between.
    testing_support::burst_timer burst;
    for (int i = 1; i <= 10; ++i) {
      burst.call([&] { signal.get_subscriber().on_next(i); });
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(c.wait_for_values(1));
    sub.unsubscribe();
    if (!burst.stalled(kPeriod)) {
      EXPECT_EQ(c.values(), std::vector<int>{10});
      return;
    }
    ASSERT_LT(attempt, kTries) << "the machine stalled inside every burst";
  }
}

TEST(DebounceTest, CompletionFlushesThePendingValueAndUnsubscribeDropsIt) {
  {
    rx::subjects::subject<int> signal;
    collector<int> c;
    signal.get_observable()
        .debounce(1h, rx::observe_on_new_thread())
        .subscribe([&](int v) { c.next(v); }, [&] { c.completed(); });
    signal.get_subscriber().on_next(7);
    signal.get_subscriber().on_completed();
    ASSERT_TRUE(c.wait_for_end());
    EXPECT_EQ(c.values(), std::vector<int>{7});
  }
  {
    rx::subjects::subject<int> signal;
    collector<int> c;
    auto sub =
        signal.get_observable().debounce(50ms, rx::observe_on_new_thread()).subscribe([&](int v) {
          c.next(v);
        });
    signal.get_subscriber().on_next(1);
    sub.unsubscribe();
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(c.values().empty());
    EXPECT_FALSE(signal.has_observers());
  }
}

TEST(DebounceTest, RunsOnTheSharedEventLoopToo) {
  rx::subjects::subject<int> signal;
  collector<int> c;
  auto sub =
      signal.get_observable().debounce(20ms, rx::observe_on_event_loop()).subscribe([&](int v) {
        c.next(v);
      });
  signal.get_subscriber().on_next(1);
  signal.get_subscriber().on_next(2);
  ASSERT_TRUE(c.wait_for_values(1));
  EXPECT_EQ(c.values(), std::vector<int>{2});
  sub.unsubscribe();
}

// When the source goes away without completing, the subscription behind each
// worker-based operator ends too, and with it the operator's thread.
TEST(WorkerOperatorsTest, DestroyingTheSourceEndsTheDownstreamSubscription) {
  using shape = std::function<rx::observable<int>(rx::observable<int>)>;
  const std::vector<std::pair<std::string, shape>> cases = {
      {"observe_on",
       [](rx::observable<int> o) { return o.observe_on(rx::observe_on_new_thread()); }},
      {"sample_with_time",
       [](rx::observable<int> o) { return o.sample_with_time(5ms, rx::observe_on_new_thread()); }},
      {"debounce",
       [](rx::observable<int> o) { return o.debounce(5ms, rx::observe_on_new_thread()); }},
  };
  for (const auto& [name, apply] : cases) {
    SCOPED_TRACE(name);
    rx::composite_subscription sub;
    auto cleaned_up = std::make_shared<std::atomic<bool>>(false);
    {
      rx::subjects::subject<int> subject;
      sub = apply(subject.get_observable()).subscribe([](int) {});
      sub.add([cleaned_up] { *cleaned_up = true; });
      subject.get_subscriber().on_next(1);
    }
    EXPECT_FALSE(sub.is_subscribed());
    EXPECT_TRUE(*cleaned_up);
  }
}

}  // namespace
