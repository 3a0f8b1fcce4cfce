/*
 * Pins down how a subject passes on values, errors and completion. In the single-threaded tests
 * delivery happens inside the emitting call, so plain vectors and flags suffice and results are
 * compared as soon as on_next returns; the last two tests add threads and count with atomics. The
 * cases change the subscriber list during a delivery, let handlers throw, and end or destroy the
 * subject, then check who still hears what. Where an error may find no handler, an
 * unhandled_errors object is set up first so that the report can be read back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "collector.h"
#include "rx/subject.h"

namespace {

using rx_testing::collector;

// Records "<name>:<value>" so that the interleaving of subscribers shows.
struct journal {
  std::vector<std::string> lines;
  // The returned handler keeps a pointer to this journal and its own copy of the name, so the
  // journal must outlive the emissions and stay where it is.
  std::function<void(int)> as(const std::string& name) {
    return [this, name](int v) { lines.push_back(name + ":" + std::to_string(v)); };
  }
};

TEST(SubjectTest, DeliversToCurrentSubscribersInSubscriptionOrderWithoutReplay) {
  rx::subjects::subject<int> subject;
  journal j;
  subject.get_subscriber().on_next(0);  // nobody listens yet: dropped
  // The returned subscription is discarded, yet the subscriber stays: a still receives 1, 2 and 3.
  subject.get_observable().subscribe(j.as("a"));
  subject.get_observable().subscribe(j.as("b"));
  subject.get_subscriber().on_next(1);
  auto c = subject.get_observable().subscribe(j.as("c"));
  subject.get_subscriber().on_next(2);
  c.unsubscribe();
  subject.get_subscriber().on_next(3);
  EXPECT_EQ(j.lines, (std::vector<std::string>{"a:1", "b:1", "a:2", "b:2", "c:2", "a:3", "b:3"}));
}

// A handler that emits on the subject it is being called from, and ends its
// own subscription before the last emission: the pattern of a backup run
// reacting to "cache ready" by reporting "scanning" and "scan done".
TEST(SubjectTest, NestedEmissionIsDeliveredAtOnceAndSelfUnsubscribeTakesEffect) {
  rx::subjects::subject<int> state;
  journal j;
  state.get_observable().subscribe(j.as("early"));
  auto run = std::make_shared<rx::composite_subscription>();
  state.get_observable().subscribe(*run, [&, run](int v) {
    j.as("run")(v);
    // Stops the recursion: the nested 2 re-enters this handler, which would otherwise emit 2 again
    // without end.
    if (v != 1) return;
    // Returns only after early, run and late have all had 2. The outer 1 has not reached late yet,
    // so late sees 2, 3 and then 1.
    state.get_subscriber().on_next(2);
    run->unsubscribe();
    state.get_subscriber().on_next(3);
  });
  state.get_observable().subscribe(j.as("late"));

  state.get_subscriber().on_next(1);
  state.get_subscriber().on_next(1);  // the run has ended: no second scan

  EXPECT_EQ(j.lines,
            (std::vector<std::string>{"early:1", "run:1", "early:2", "run:2", "late:2", "early:3",
                                      "late:3", "late:1", "early:1", "late:1"}));
  EXPECT_FALSE(run->is_subscribed());
}

TEST(SubjectTest, SubscribingDuringAnEmissionSeesOnlyLaterValues) {
  rx::subjects::subject<int> subject;
  journal j;
  bool added = false;
  subject.get_observable().subscribe([&](int v) {
    j.as("a")(v);
    // Adds b only once; b joins while 1 is under way and so starts with 2.
    if (!added) {
      added = true;
      subject.get_observable().subscribe(j.as("b"));
    }
  });
  subject.get_subscriber().on_next(1);
  subject.get_subscriber().on_next(2);
  EXPECT_EQ(j.lines, (std::vector<std::string>{"a:1", "a:2", "b:2"}));
}

TEST(SubjectTest, UnsubscribingAnotherSubscriberMidEmissionSkipsIt) {
  rx::subjects::subject<int> subject;
  journal j;
  // Exists before either subscriber, so that a's handler can end b's subscription, which is
  // attached to it further down.
  rx::composite_subscription b;
  subject.get_observable().subscribe([&](int v) {
    j.as("a")(v);
    b.unsubscribe();
  });
  subject.get_observable().subscribe(b, j.as("b"));
  subject.get_subscriber().on_next(1);
  EXPECT_EQ(j.lines, (std::vector<std::string>{"a:1"}));
  EXPECT_FALSE(b.is_subscribed());
}

TEST(SubjectTest, ThrowingHandlerEndsOnlyThatSubscriberWithItsError) {
  rx_testing::unhandled_errors unhandled;
  rx::subjects::subject<int> subject;
  collector<int> with_handler, without_handler, healthy;
  auto s1 = subject.get_observable().subscribe([](int) { throw std::runtime_error("bad value"); },
                                               [&](rx::error_ptr e) { with_handler.error(e); });
  auto s2 = subject.get_observable().subscribe([](int) { throw std::runtime_error("no handler"); });
  subject.get_observable().subscribe([&](int v) { healthy.next(v); });

  subject.get_subscriber().on_next(1);
  // A second value shows that both throwing subscribers are gone: if they were still attached,
  // each error would be listed twice.
  subject.get_subscriber().on_next(2);

  EXPECT_EQ(with_handler.errors(), (std::vector<std::string>{"bad value"}));
  EXPECT_EQ(unhandled.texts(), (std::vector<std::string>{"no handler"}));
  EXPECT_FALSE(s1.is_subscribed());
  EXPECT_FALSE(s2.is_subscribed());
  EXPECT_EQ(healthy.values(), (std::vector<int>{1, 2}));
}

TEST(SubjectTest, TerminalEventsEndSubscriptionsAndReachLateSubscribers) {
  {
    rx::subjects::subject<int> subject;
    collector<int> before, after;
    auto sub = subject.get_observable().subscribe([&](int v) { before.next(v); },
                                                  [&] { before.completed(); });
    subject.get_subscriber().on_completed();
    // Completion is final, so this repeat and the value after it reach nobody: before stays at one
    // completion and no values.
    subject.get_subscriber().on_completed();
    subject.get_subscriber().on_next(1);
    subject.get_observable().subscribe([&](int v) { after.next(v); }, [&] { after.completed(); });
    EXPECT_EQ(before.completions(), 1);
    EXPECT_EQ(after.completions(), 1);
    EXPECT_TRUE(before.values().empty());
    EXPECT_FALSE(sub.is_subscribed());
  }
  {
    rx_testing::unhandled_errors unhandled;
    rx::subjects::subject<int> subject;
    collector<int> before, after;
    subject.get_observable().subscribe([](int) {}, [&](rx::error_ptr e) { before.error(e); });
    subject.get_subscriber().on_error(std::make_exception_ptr(std::runtime_error("failed")));
    subject.get_observable().subscribe([](int) {}, [&](rx::error_ptr e) { after.error(e); });
    EXPECT_EQ(before.errors(), (std::vector<std::string>{"failed"}));
    EXPECT_EQ(after.errors(), (std::vector<std::string>{"failed"}));
    EXPECT_TRUE(unhandled.texts().empty());
  }
}

TEST(SubjectTest, ErrorWithNobodyToTakeItIsReportedAndDoesNotEndTheProcess) {
  rx_testing::unhandled_errors unhandled;
  {
    rx::subjects::subject<int> subject;
    subject.get_subscriber().on_error(std::make_exception_ptr(std::runtime_error("lost")));
  }
  {
    rx::subjects::subject<int> subject;
    // A subscriber without an error handler counts as nobody to take it, so the error is reported
    // just as with no subscriber.
    subject.get_observable().subscribe([](int) {});
    subject.get_subscriber().on_error(std::make_exception_ptr(std::logic_error("unhandled")));
  }
  EXPECT_EQ(unhandled.texts(), (std::vector<std::string>{"lost", "unhandled"}));
}

TEST(SubjectTest, DestroyingTheSubjectEndsItsSubscriptions) {
  rx::composite_subscription sub;
  bool cleaned_up = false;
  // Only a starting value, replaced inside the block; the variable has to outlive the subject for
  // the last check.
  rx::observable<int> kept_observable = rx::observable<>::create<int>([](rx::subscriber<int>) {});
  {
    rx::subjects::subject<int> subject;
    kept_observable = subject.get_observable();
    sub = subject.get_observable().subscribe([](int) {});
    sub.add([&] { cleaned_up = true; });
  }
  EXPECT_FALSE(sub.is_subscribed());
  EXPECT_TRUE(cleaned_up);
  // The kept observable outlives its subject, and subscribing to it then yields a subscription
  // that has already ended.
  EXPECT_FALSE(kept_observable.subscribe([](int) {}).is_subscribed());
}

TEST(SubjectTest, ConcurrentEmittersLoseNothingWhileOthersSubscribeAndLeave) {
  constexpr int kThreads = 6;
  constexpr int kPerThread = 2000;
  rx::subjects::subject<int> subject;
  std::atomic<long> sum{0};
  std::atomic<int> count{0};
  subject.get_observable().subscribe([&](int v) {
    sum += v;
    ++count;
  });
  std::atomic<bool> stop{false};
  // Keeps the subscriber list changing until the emitters have been joined, so additions and
  // removals overlap with deliveries.
  std::thread churn([&] {
    while (!stop) subject.get_observable().subscribe([](int) {}).unsubscribe();
  });
  std::vector<std::thread> emitters;
  for (int t = 0; t < kThreads; ++t) {
    emitters.emplace_back([&] {
      for (int i = 1; i <= kPerThread; ++i) subject.get_subscriber().on_next(i);
    });
  }
  for (auto& e : emitters) e.join();
  stop = true;
  churn.join();
  EXPECT_EQ(count.load(), kThreads * kPerThread);
  // Each thread emits 1 to 2000, adding 2001000, so six give 12006000. The sum would expose a lost
  // value made up for by a duplicate of another, which the count of 12000 would not.
  EXPECT_EQ(sum.load(), static_cast<long>(kThreads) * kPerThread * (kPerThread + 1) / 2);
}

// Once unsubscribe() has returned, at most the one call already under way on
// the emitting thread may still finish; no new call starts.
TEST(SubjectTest, NoNewCallStartsAfterUnsubscribeReturns) {
  rx::subjects::subject<int> subject;
  std::atomic<int> started{0};
  auto sub = subject.get_observable().subscribe([&](int) { ++started; });
  std::atomic<bool> stop{false};
  std::thread emitter([&] {
    while (!stop) subject.get_subscriber().on_next(1);
  });
  while (started < 100) std::this_thread::yield();
  sub.unsubscribe();
  // Read after unsubscribe() has returned, but a call already entered may not have raised the
  // counter yet, hence the allowance of one: if this reads 100, up to 101 passes.
  const int at_unsubscribe = started;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  stop = true;
  emitter.join();
  EXPECT_LE(started.load(), at_unsubscribe + 1);
}

}  // namespace
