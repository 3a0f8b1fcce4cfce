/*
 * Checks when a request may attach to the worker's cancel object: before and after an interrupt it
 * may, during one or once the thread is stopping it may not.
 */
#include "service/worker_cancel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "http_error.h"
#include "service/worker_thread.h"
#include "testing/no_network_http.h"

namespace {

class WorkerCancelTest : public ::testing::Test {
 protected:
  testing_support::no_network_http http_;
  WorkerThread thread_{[] { return WorkerThread::Rest::kSleep; }, [] { return false; },
                       std::chrono::milliseconds(10), "test worker ended"};
  WorkerCancel cancel_{http_, thread_};
};

// Turns an attach attempt into a number: 0 for success, otherwise the error code. The attachment
// ends on return, so calls don't affect each other.
int attach_result(WorkerCancel& cancel) {
  try {
    WorkerCancel::Attached attached(cancel);
    return 0;
  } catch (const qor::http_error& e) {
    return e.get_code();
  }
}

TEST_F(WorkerCancelTest, RequestsStartAgainAfterAnInterrupt) {
  EXPECT_EQ(attach_result(cancel_), 0);
  // Neither possible result, so a callback that never ran would fail the check.
  int during = -1;
  cancel_.Interrupt([&] { during = attach_result(cancel_); });
  EXPECT_EQ(during, WorkerCancel::kCancelled);
  EXPECT_EQ(attach_result(cancel_), 0);
}

TEST_F(WorkerCancelTest, AClearThatThrowsDoesNotLeaveEveryLaterRequestCancelled) {
  EXPECT_THROW(cancel_.Interrupt([] { throw std::runtime_error("database gone"); }),
               std::runtime_error);
  EXPECT_EQ(attach_result(cancel_), 0);
}

TEST_F(WorkerCancelTest, NothingStartsOnceTheThreadIsStopping) {
  thread_.Stop();
  EXPECT_EQ(attach_result(cancel_), WorkerCancel::kCancelled);
}

}  // namespace
