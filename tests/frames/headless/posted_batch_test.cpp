#include "ui/frames/transfer_queue/posted_batch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "rx/test_scheduler.h"

namespace {

using namespace std::chrono_literals;

// Steps are kept until the test runs them, as the GUI thread would; `drop` loses them, as the
// main-thread hop does before it has a target.
class steps {
 public:
  void post(std::function<void()> step) {
    if (!drop) queued_.push_back(std::move(step));
  }
  // The number of steps run.
  size_t run() {
    std::vector<std::function<void()>> now;
    now.swap(queued_);
    for (auto& step : now) step();
    return now.size();
  }
  bool drop = false;

 private:
  std::vector<std::function<void()>> queued_;
};

class PostedBatchTest : public ::testing::Test {
 protected:
  std::shared_ptr<PostedBatch<int>> make(std::chrono::milliseconds interval) {
    return std::make_shared<PostedBatch<int>>(
        [this](std::function<void()> step) { steps_.post(std::move(step)); },
        [this](const int& v) { seen_.push_back(v); }, clock_.get_scheduler().create_worker(),
        interval);
  }

  rx::schedulers::test_scheduler clock_;
  steps steps_;
  std::vector<int> seen_;
};

TEST_F(PostedBatchTest, EveryValueArrivesInOrderWithOneStepPerBatch) {
  auto batch = make(20ms);
  batch->Add(1);
  batch->Add(2);
  EXPECT_EQ(steps_.run(), 1u);
  EXPECT_EQ(seen_, (std::vector<int>{1, 2}));

  // Soon after a batch the next one waits for the interval.
  batch->Add(3);
  std::thread other([&] { batch->Add(4); });
  other.join();
  EXPECT_EQ(steps_.run(), 0u);
  clock_.advance_by(19ms);
  EXPECT_EQ(steps_.run(), 0u);
  clock_.advance_by(1ms);
  EXPECT_EQ(steps_.run(), 1u);
  EXPECT_EQ(seen_, (std::vector<int>{1, 2, 3, 4}));

  // Long after, a value goes at once.
  clock_.advance_by(1s);
  batch->Add(5);
  EXPECT_EQ(steps_.run(), 1u);
  EXPECT_EQ(seen_.back(), 5);
}

TEST_F(PostedBatchTest, WithoutAnIntervalEachBatchIsPostedAtOnce) {
  auto batch = make(0ms);
  for (int i = 0; i < 3; ++i) {
    batch->Add(i);
    EXPECT_EQ(steps_.run(), 1u);
  }
  EXPECT_EQ(seen_, (std::vector<int>{0, 1, 2}));
}

TEST_F(PostedBatchTest, ADroppedStepIsPostedAgainLater) {
  auto batch = make(20ms);
  steps_.drop = true;
  batch->Add(1);
  steps_.drop = false;
  batch->Add(2);
  EXPECT_EQ(steps_.run(), 0u);
  clock_.advance_by(1s);
  batch->Add(3);
  EXPECT_EQ(steps_.run(), 1u);
  EXPECT_EQ(seen_, (std::vector<int>{1, 2, 3}));
}

}  // namespace
