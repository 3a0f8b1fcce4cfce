/*
 * Covers the life of a composite_subscription: clean-ups are added, the first unsubscribe() runs
 * them in order, and later calls find nothing to do. Copies share that state, so ending one ends
 * them all, and a subscription added to another ends with it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "collector.h"
#include "rx/subscription.h"

namespace {

TEST(CompositeSubscriptionTest, CleanupsRunOnceInOrderOnFirstUnsubscribe) {
  rx::composite_subscription s;
  std::vector<int> ran;
  s.add([&] { ran.push_back(1); });
  s.add([&] { ran.push_back(2); });
  EXPECT_TRUE(s.is_subscribed());
  EXPECT_TRUE(ran.empty());

  s.unsubscribe();
  s.unsubscribe();
  EXPECT_FALSE(s.is_subscribed());
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));

  // A clean-up added after the end runs at once.
  s.add([&] { ran.push_back(3); });
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(CompositeSubscriptionTest, CopiesShareOneState) {
  rx::composite_subscription a;
  rx::composite_subscription b = a;
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a != rx::composite_subscription());
  b.unsubscribe();
  EXPECT_FALSE(a.is_subscribed());
}

TEST(CompositeSubscriptionTest, ConcurrentUnsubscribesRunACleanupExactlyOnce) {
  for (int round = 0; round < 50; ++round) {
    rx::composite_subscription s;
    std::atomic<int> runs{0};
    s.add([&] { ++runs; });
    std::vector<std::thread> threads;
    // Each thread holds its own copy of s, and since copies share one state the eight calls
    // compete for a single clean-up.
    for (int i = 0; i < 8; ++i) threads.emplace_back([s] { s.unsubscribe(); });
    for (auto& t : threads) t.join();
    ASSERT_EQ(runs.load(), 1);
  }
}

TEST(CompositeSubscriptionTest, InnerEndsWithOuterButNotTheOtherWay) {
  rx::composite_subscription outer, inner, other;
  outer.add(inner);
  outer.add(other);
  // Ended before outer, to show that an inner end does not travel outward.
  other.unsubscribe();
  EXPECT_TRUE(outer.is_subscribed());

  outer.unsubscribe();
  EXPECT_FALSE(inner.is_subscribed());

  // Adding a subscription to itself must not recurse.
  rx::composite_subscription self;
  self.add(self);
  self.unsubscribe();
  EXPECT_FALSE(self.is_subscribed());
}

TEST(CompositeSubscriptionTest, CleanupMayUnsubscribeItsOwnSubscription) {
  rx::composite_subscription s;
  int runs = 0;
  s.add([&] {
    ++runs;
    // A nested call from inside the running clean-up must neither run it again nor wait for the
    // outer call to finish; runs stays at 1.
    s.unsubscribe();
  });
  s.unsubscribe();
  EXPECT_EQ(runs, 1);
}

TEST(CompositeSubscriptionTest, ThrowingCleanupIsReportedAndTheRestStillRun) {
  rx_testing::unhandled_errors errors;
  rx::composite_subscription s;
  bool second_ran = false;
  // Added first, so the second clean-up runs only if this exception is contained.
  s.add([] { throw std::runtime_error("cleanup failed"); });
  s.add([&] { second_ran = true; });
  s.unsubscribe();
  EXPECT_TRUE(second_ran);
  EXPECT_EQ(errors.texts(), (std::vector<std::string>{"cleanup failed"}));
}

}  // namespace
