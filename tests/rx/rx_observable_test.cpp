/*
 * Checks how observables deliver values, errors and completion, first on the calling thread, then
 * through publish and connect, and last with a worker loop on its own thread. Sources are built
 * with create and call their subscriber directly; collectors record what arrives and are compared
 * afterwards. A published source starts only at connect, so the tests attach their handlers first.
 * The worker tests share the fixture's mutex, condition variable and flags with the loop, and wait
 * until it has finished before they return.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "collector.h"
#include "rx/observable.h"
#include "rx/subject.h"

namespace {

using rx_testing::collector;
using rx_testing::kPatience;

// Checking is_subscribed before each value is what lets an observer stop the loop early;
// on_completed is called either way and has no effect once the subscription is over.
rx::observable<int> count_to(int n) {
  return rx::observable<>::create<int>([n](rx::subscriber<int> s) {
    for (int i = 1; i <= n && s.is_subscribed(); ++i) s.on_next(i);
    s.on_completed();
  });
}

TEST(ObservableTest, CreateRunsPerSubscriptionOnTheSubscribingThread) {
  collector<int> c;
  auto sub = count_to(3).subscribe([&](int v) { c.next(v); }, [&] { c.completed(); });
  // This subscription runs the body afresh from 1 and passes no completion handler, so five values
  // come with just one completion.
  count_to(2).subscribe([&](int v) { c.next(v); });
  EXPECT_EQ(c.values(), (std::vector<int>{1, 2, 3, 1, 2}));
  EXPECT_EQ(c.completions(), 1);
  EXPECT_FALSE(sub.is_subscribed());  // completion ends the subscription
  for (auto id : c.threads()) EXPECT_EQ(id, std::this_thread::get_id());
}

// subscribe(next), (next, error), (next, completed), (next, error, completed),
// each also with a leading subscription handle.
TEST(ObservableTest, HandlersAreToldApartByWhatTheyTake) {
  // Has to exist before the first subscribe, because the source fails while subscribe is still
  // running on this thread.
  rx_testing::unhandled_errors unhandled;
  auto failing = rx::observable<>::create<int>([](rx::subscriber<int> s) {
    s.on_next(7);
    s.on_error(std::make_exception_ptr(std::runtime_error("boom")));
  });
  collector<int> a, b, c;
  failing.subscribe([&](int v) { a.next(v); }, [&](rx::error_ptr e) { a.error(e); },
                    [&] { a.completed(); });
  failing.subscribe([&](int v) { b.next(v); }, [&] { b.completed(); });  // error unhandled
  rx::composite_subscription handle;
  failing.subscribe(
      handle, [&](int v) { c.next(v); }, [&](rx::error_ptr e) { c.error(e); });

  EXPECT_EQ(a.values(), std::vector<int>{7});
  EXPECT_EQ(a.errors(), std::vector<std::string>{"boom"});
  EXPECT_EQ(a.completions(), 0);
  EXPECT_EQ(b.completions(), 0);
  EXPECT_EQ(unhandled.texts(), std::vector<std::string>{"boom"});
  EXPECT_EQ(c.errors(), std::vector<std::string>{"boom"});
  EXPECT_FALSE(handle.is_subscribed());
}

TEST(ObservableTest, UnsubscribingFromOnNextStopsTheSource) {
  collector<int> c;
  rx::composite_subscription handle;
  // The handle is made beforehand and passed in, because this source emits everything inside
  // subscribe. A returned handle would arrive after the last value, too late to stop at 3.
  count_to(100).subscribe(
      handle,
      [&](int v) {
        c.next(v);
        if (v == 3) handle.unsubscribe();
      },
      [&] { c.completed(); });
  EXPECT_EQ(c.values(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(c.completions(), 0);  // terminal calls after the end are dropped
}

// A throw from the body takes the same route as on_error: values sent before it stay delivered,
// and without an error handler it ends up in the unhandled error hook.
TEST(ObservableTest, ExceptionFromCreateBodyBecomesOnError) {
  rx_testing::unhandled_errors unhandled;
  auto throwing = rx::observable<>::create<int>([](rx::subscriber<int> s) {
    s.on_next(1);
    throw std::runtime_error("source failed");
  });
  collector<int> c;
  throwing.subscribe([&](int v) { c.next(v); }, [&](rx::error_ptr e) { c.error(e); });
  EXPECT_EQ(c.values(), std::vector<int>{1});
  EXPECT_EQ(c.errors(), std::vector<std::string>{"source failed"});

  throwing.subscribe([](int) {});  // no handler: reported, the process goes on
  EXPECT_EQ(unhandled.texts(), std::vector<std::string>{"source failed"});
}

TEST(PublishTest, SourceStartsOnConnectOnceAndIsShared) {
  std::atomic<int> subscriptions{0};
  rx::subjects::subject<int> upstream;
  auto source = rx::observable<>::create<int>([&](rx::subscriber<int> s) {
    ++subscriptions;
    // The subscriber itself is handed to the subject, so ending the connection also removes it
    // there, which has_observers shows further down.
    upstream.get_observable().subscribe(s);
  });
  auto published = source.publish();
  collector<int> a, b;
  published.subscribe([&](int v) { a.next(v); });
  published.subscribe([&](int v) { b.next(v); });
  // Nothing has subscribed to the subject yet, so the 1 is lost and not replayed after connect.
  upstream.get_subscriber().on_next(1);  // not connected yet
  EXPECT_EQ(subscriptions, 0);

  auto connection = published.connect();
  // Connecting while already connected returns the current connection and does not run the source
  // again.
  EXPECT_TRUE(connection == published.connect());
  EXPECT_EQ(subscriptions, 1);
  upstream.get_subscriber().on_next(2);
  connection.unsubscribe();
  upstream.get_subscriber().on_next(3);
  EXPECT_FALSE(upstream.has_observers());

  EXPECT_EQ(a.values(), std::vector<int>{2});
  EXPECT_EQ(b.values(), std::vector<int>{2});

  // A later connect subscribes the source again.
  auto again = published.connect();
  EXPECT_TRUE(again != connection);
  upstream.get_subscriber().on_next(4);
  EXPECT_EQ(a.values(), (std::vector<int>{2, 4}));
}

// A background worker built as a published source on its own thread: the
// loop sleeps until woken, its clean-up action wakes it when the connection
// ends, and it completes its subscriber on the way out.
class WorkerLoopTest : public ::testing::Test {
 protected:
  std::mutex mu;
  std::condition_variable wake;
  int work_items = 0;
  std::atomic<int> cleanups{0};
  std::atomic<bool> finished{false};
  std::thread::id loop_thread;

  // The returned source does nothing until it is connected. Its loop uses fixture members through
  // this, so a test has to wait for finished before the fixture goes away.
  rx::connectable_observable<int> make_worker() {
    return rx::observable<>::create<int>([this](rx::subscriber<int> s) {
             // Runs when the subscription ends, on the thread that ends it, and takes mu. A loop
             // that held mu while delivering would therefore block whoever unsubscribes.
             s.add([this] {
               ++cleanups;
               std::lock_guard<std::mutex> lock(mu);
               wake.notify_one();
             });
             {
               std::lock_guard<std::mutex> lock(mu);
               loop_thread = std::this_thread::get_id();
             }
             while (s.is_subscribed()) {
               std::unique_lock<std::mutex> lock(mu);
               if (work_items > 0) {
                 // The count is taken and lowered under the lock, so three items are delivered as
                 // 3, 2, 1. The lock is released before on_next, which leaves the handler free to
                 // run long or to add work.
                 const int item = work_items--;
                 lock.unlock();
                 s.on_next(item);
                 continue;
               }
               // No predicate is needed: after a wake-up, spurious or not, the loop goes round and
               // looks at the subscription and the count again.
               wake.wait(lock);
             }
             // The last fixture member the loop body touches.
             finished = true;
             s.on_completed();
           })
        .subscribe_on(rx::observe_on_new_thread())
        .publish();
  }

  void add_work(int n) {
    std::lock_guard<std::mutex> lock(mu);
    work_items += n;
    wake.notify_one();
  }

  // Returns false after kPatience, so a stuck loop fails the test instead of hanging it.
  bool wait_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
};

TEST_F(WorkerLoopTest, RunsOnItsOwnThreadAndEndsWhenTheConnectionEnds) {
  auto worker = make_worker();
  collector<int> seen;
  worker.subscribe([&](int v) { seen.next(v); }, [&] { seen.completed(); });
  auto connection = worker.connect();
  EXPECT_TRUE(connection.is_subscribed());

  add_work(3);
  ASSERT_TRUE(seen.wait_for_values(3));
  for (auto id : seen.threads()) EXPECT_NE(id, std::this_thread::get_id());

  connection.unsubscribe();
  // The second call must do nothing; the cleanup count below would be 2 if the action ran again.
  connection.unsubscribe();
  ASSERT_TRUE(wait_until([&] { return finished.load(); }));
  EXPECT_EQ(cleanups, 1);
  // The loop's own completion reaches nobody: the connection had ended first.
  EXPECT_EQ(seen.completions(), 0);
}

TEST_F(WorkerLoopTest, UnsubscribeDoesNotWaitForTheRunningStep) {
  std::mutex gate_mu;
  std::condition_variable gate_cv;
  bool released = false;
  std::atomic<bool> in_step{false};
  std::atomic<bool> step_done{false};
  auto worker = make_worker();
  worker.subscribe([&](int) {
    in_step = true;
    std::unique_lock<std::mutex> lock(gate_mu);
    // The time limit lets the worker go on even if the gate is never opened, so a failing test
    // still comes to an end.
    gate_cv.wait_for(lock, kPatience, [&] { return released; });
    step_done = true;
  });
  auto connection = worker.connect();
  add_work(1);
  // Makes sure the handler is really running before the connection is ended; otherwise the loop
  // might stop without delivering the item.
  ASSERT_TRUE(wait_until([&] { return in_step.load(); }));

  connection.unsubscribe();  // joining here would last until the step gives up
  EXPECT_FALSE(step_done);
  {
    std::lock_guard<std::mutex> lock(gate_mu);
    released = true;
  }
  gate_cv.notify_all();
  // Also keeps the gate variables alive long enough, as the handler uses them by reference and
  // finished is set only after it returns.
  ASSERT_TRUE(wait_until([&] { return finished.load(); }));
  EXPECT_EQ(cleanups, 1);
}

TEST_F(WorkerLoopTest, ErrorEscapingTheLoopReachesSubscribers) {
  auto failing = rx::observable<>::create<int>(
                     [](rx::subscriber<int>) { throw std::runtime_error("worker died"); })
                     .subscribe_on(rx::observe_on_new_thread())
                     .publish();
  collector<int> seen;
  failing.subscribe([](int) {}, [&](rx::error_ptr e) { seen.error(e); });
  // The connection is not kept, yet the error still arrives, so dropping the handle does not end
  // the subscription.
  failing.connect();
  // The throw happens on the worker's thread, so the test waits for the error before reading it.
  ASSERT_TRUE(seen.wait_for_end());
  EXPECT_EQ(seen.errors(), std::vector<std::string>{"worker died"});
}

}  // namespace
