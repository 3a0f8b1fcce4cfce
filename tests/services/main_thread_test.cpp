/*
 * Checks that work handed to dispatch_async_main runs later, in order, and on the thread that
 * drains the wxWidgets event queue. The fixture points the MainThread singleton at its own
 * handler, tests post closures from one or more threads, and RunPending executes them on the test
 * thread. The handler is process-wide state, so it has to be cleared before the wxEvtHandler it
 * points to is destroyed.
 */
#include "ui/main_thread.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/event.h>
#include <wx/init.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

// Queued events need an application object; a console one is enough here.
class WxEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { initializer_ = std::make_unique<wxInitializer>(); }
  void TearDown() override { initializer_.reset(); }

 private:
  std::unique_ptr<wxInitializer> initializer_;
};
const auto* const kWx = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

// The GUI thread of these tests is the test's own thread: it drains the handler's queue.
class MainThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { MainThread::Get().SetEvtHandler(&handler_); }
  void TearDown() override { MainThread::Get().SetEvtHandler(nullptr); }
  void RunPending() {
    wxAppConsole* app = wxAppConsole::GetInstance();
    while (app->HasPendingEvents()) app->ProcessPendingEvents();
  }

  wxEvtHandler handler_;
};

TEST(MainThreadNoHandler, WorkPostedWithoutATargetIsDropped) {
  bool ran = false;
  dispatch_async_main([&ran] { ran = true; });
  // The handler arrives only after the post, so this tells dropped work from work that is held
  // back until a target appears.
  wxEvtHandler late;
  MainThread::Get().SetEvtHandler(&late);
  wxAppConsole* app = wxAppConsole::GetInstance();
  while (app->HasPendingEvents()) app->ProcessPendingEvents();
  // `late` is a local, so the singleton must let go of it before the function returns.
  MainThread::Get().SetEvtHandler(nullptr);
  EXPECT_FALSE(ran);
}

TEST_F(MainThreadTest, RunsLaterInQueueOrderAndNeverInsideTheCall) {
  std::vector<int> order;
  dispatch_async_main([&order] { order.push_back(1); });
  dispatch_async_main([&order] { order.push_back(2); });
  EXPECT_TRUE(order.empty());
  RunPending();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(MainThreadTest, QueuedCopyOutlivesTheCallersFunction) {
  int result = 0;
  {
    std::function<void()> fn = [&result] { result = 42; };
    // `fn` is destroyed at the end of this block, before the queue is drained, so the queue needs
    // a copy of its own.
    dispatch_async_main(fn);
  }
  RunPending();
  EXPECT_EQ(result, 42);
}

TEST_F(MainThreadTest, WorkFromManyThreadsRunsOnceEachOnTheDrainingThread) {
  const auto gui = std::this_thread::get_id();
  int count = 0;
  bool all_on_gui = true;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        dispatch_async_main([&] {
          ++count;
          all_on_gui = all_on_gui && std::this_thread::get_id() == gui;
        });
      }
    });
  }
  // After the joins all 8 * 100 closures are queued and no poster is left. Only the draining
  // thread touches `count` and `all_on_gui`, which is why neither is atomic.
  for (auto& thread : threads) thread.join();
  RunPending();
  EXPECT_EQ(count, 800);
  EXPECT_TRUE(all_on_gui);
}

TEST_F(MainThreadTest, ClearedTargetReceivesNothingMore) {
  bool ran = false;
  MainThread::Get().SetEvtHandler(nullptr);
  dispatch_async_main([&ran] { ran = true; });
  RunPending();
  EXPECT_FALSE(ran);
}

}  // namespace
