/*
 * Drives the session manager with real threads, HTTP and a local service, and checks both the
 * states it publishes and the requests it sends. The manager is created on first use, because
 * tests set its timings beforehand, and its states go into a log that other threads can append to.
 * Logins report through callbacks into promises, so a test waits for a result instead of sleeping.
 * Request counters are read from the service and compared with a value taken earlier, since the
 * service and its counts outlive a single test.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cloud/invalid_credentials_error.h"
#include "cloud/session.h"
#include "cloud/session_api_impl.h"
#include "cloud/session_manager_impl.h"
#include "cloud/session_state.h"
#include "curl_http.h"
#include "fs_impl.h"
#include "scheduler_impl.h"
#include "testing/standin.h"
#include "thread_pool_impl.h"

namespace {

using namespace std::chrono_literals;
using qor::session_state;

// An upper limit for waits that normally end much sooner. It decides how long a hang takes to be
// reported, not how long a passing test runs.
constexpr auto kPatience = 30s;

// Collects published states from whichever thread delivers them. The full history is kept, so a
// state that arrived before the wait began is still found.
class state_log {
 public:
  void add(session_state s) {
    std::lock_guard<std::mutex> lock(mutex_);
    states_.push_back(s);
    changed_.notify_all();
  }
  // Looks through the whole history, so an older occurrence satisfies it at once. To wait for a
  // repeated state, take the count first and use wait_for_count.
  bool wait_for(session_state s) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] {
      for (session_state seen : states_) {
        if (seen == s) return true;
      }
      return false;
    });
  }
  // Returns a copy made under the lock, which the caller can compare while more states arrive.
  std::vector<session_state> states() {
    std::lock_guard<std::mutex> lock(mutex_);
    return states_;
  }
  size_t count(session_state s) {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<size_t>(std::count(states_.begin(), states_.end(), s));
  }
  bool wait_for_count(session_state s, size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] {
      return static_cast<size_t>(std::count(states_.begin(), states_.end(), s)) >= n;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<session_state> states_;
};

// Receives the result of one login. Of the two promises at most one is ever fulfilled, and calls
// counts both callbacks together, so a second report of any kind shows up as 2.
struct login_outcome {
  std::promise<std::exception_ptr> error;
  std::promise<void> done;
  std::atomic<int> calls{0};
};

// One stand-in for the suite; every test adds its own account and resets the switches after.
class SessionManagerStandinTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new testing_support::standin_service(); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }

  void TearDown() override {
    // The manager goes first, since its destructor waits for a job that needs the pool. The
    // switches are reset after both are gone, so the manager's own requests no longer meet them.
    manager_.reset();
    pool_.destroy_blocking();
    for (const char* op : {"login", "logout", "ping", "change_password"}) {
      service_->set_switch(op, "normal");
    }
    service_->set_switch("refuse_relogin", "0");
  }

  static std::string base() {
    std::string url = service_->base_url();
    url.pop_back();
    return url;
  }

  // The stand-in's request counter of one operation.
  static int requests(const std::string& op) {
    // Finds the quoted name in the state text and reads the number behind it: for "ping": 12 the
    // search key is 8 characters long, and stoi starts at the 1 and stops after the 2. The closing
    // quote in the key keeps "login" from matching "logins_ok".
    const std::string state = service_->control("state");
    const std::string key = "\"" + op + "\": ";
    const size_t at = state.find(key);
    if (at == std::string::npos) throw std::runtime_error("no counter for " + op);
    return std::stoi(state.substr(at + key.size()));
  }
  // Counts accepted logins, unlike the request counter for login, which also rises for refused and
  // broken attempts.
  static int logins_ok() {
    const std::string state = service_->control("state");
    const std::string key = "\"logins_ok\": ";
    const size_t at = state.find(key);
    if (at == std::string::npos) throw std::runtime_error("no logins_ok");
    return std::stoi(state.substr(at + key.size()));
  }

  // The timings are handed over on the first call, so a test has to change them before that. After
  // a reset the next call builds a new manager on the same session and state log. Subscribing
  // before the manager is returned means that no state of a following login is missed.
  qor::session_manager_impl& manager() {
    if (!manager_) {
      manager_ = std::make_unique<qor::session_manager_impl>(
          session_, api_, http_, pool_, scheduler_, 7, false, retry_wait_, ping_period_ms_);
      manager_->on_state_change().get_observable().subscribe(
          [this](session_state s) { states_.add(s); });
    }
    return *manager_;
  }

  void start_login(const std::string& user, const std::string& password, login_outcome& out) {
    manager().login(
        user, password,
        [&out](std::exception_ptr e) {
          // Only the first report may fulfil a promise, because a second set_value on the same one
          // would throw. Later reports are still counted. The outcome is captured by reference and
          // has to outlive the login.
          if (out.calls++ == 0) out.error.set_value(e);
        },
        [&out] {
          if (out.calls++ == 0) out.done.set_value();
        });
  }

  void login_ok(const std::string& user) {
    service_->add_account(user, "pw");
    login_outcome out;
    start_login(user, "pw", out);
    ASSERT_EQ(out.done.get_future().wait_for(kPatience), std::future_status::ready);
    ASSERT_TRUE(session_.is_logged_in());
  }

  static testing_support::standin_service* service_;
  std::chrono::milliseconds retry_wait_{50};
  // One hour in milliseconds, so no periodic ping disturbs the request counts unless a test
  // shortens it.
  long long ping_period_ms_ = 3600000;
  qor::fs_impl fs_;
  qor::curl_http http_{"tavrenholt-test", fs_, service_->ca_file()};
  qor::session session_;
  qor::session_api_impl api_{session_, http_, base()};
  qor::thread_pool_impl pool_{4};
  qor::scheduler_impl scheduler_{pool_};
  state_log states_;
  // Declared last and therefore destroyed first, while the pool, scheduler, client and session it
  // uses still exist.
  std::unique_ptr<qor::session_manager_impl> manager_;
};

testing_support::standin_service* SessionManagerStandinTest::service_ = nullptr;

TEST_F(SessionManagerStandinTest, LoginPublishesLoggedInAndSendsTheSessionHeader) {
  login_ok("mia");
  EXPECT_EQ(states_.states(), std::vector<session_state>{session_state::logged_in});
  EXPECT_EQ(session_.get_user()->get_username(), "mia");
  EXPECT_FALSE(session_.is_offline());
  // The stand-in answers -403 to a request without the live id; the ping would relogin.
  const int before = logins_ok();
  api_.ping();
  EXPECT_EQ(logins_ok(), before);
}

TEST_F(SessionManagerStandinTest, WrongPasswordCallsOnErrorOnce) {
  service_->add_account("noor", "pw");
  const int before = requests("login");
  login_outcome out;
  start_login("noor", "not the password", out);
  auto error = out.error.get_future();
  ASSERT_EQ(error.wait_for(kPatience), std::future_status::ready);
  EXPECT_THROW(std::rethrow_exception(error.get()), qor::invalid_credentials_error);
  // Destroying the manager before counting lets its outstanding work finish, so a late second
  // callback would be seen.
  manager_.reset();
  EXPECT_EQ(out.calls, 1);
  EXPECT_EQ(requests("login"), before + 1);
  EXPECT_TRUE(states_.states().empty());
  EXPECT_FALSE(session_.is_logged_in());
}

TEST_F(SessionManagerStandinTest, LoginRetriesWhileDownAndASecondLoginCancelsTheFirst) {
  service_->add_account("olle", "pw");
  service_->set_switch("login", "cut");
  const int before = requests("login");
  login_outcome first;
  start_login("olle", "pw", first);
  while (requests("login") < before + 2) std::this_thread::sleep_for(10ms);
  // Two further requests mean that the first attempt failed and was retried, so by now the session
  // has to be marked offline.
  EXPECT_TRUE(session_.is_offline());

  login_outcome second;
  // Started while the service is still cutting logins, so the first login cannot have succeeded
  // before it is replaced.
  start_login("olle", "pw", second);
  service_->set_switch("login", "normal");
  ASSERT_EQ(second.done.get_future().wait_for(kPatience), std::future_status::ready);
  manager_.reset();
  // A replaced login ends silently: neither its error nor its success callback runs.
  EXPECT_EQ(first.calls, 0);
  EXPECT_EQ(second.calls, 1);
  EXPECT_EQ(states_.states(), std::vector<session_state>{session_state::logged_in});
  EXPECT_FALSE(session_.is_offline());
}

TEST_F(SessionManagerStandinTest, ExpiredSessionGivesOneReloginAndSessionRefreshed) {
  login_ok("pia");
  const std::string old_id = session_.get_id();
  service_->expire_sessions();
  const int before = logins_ok();
  // The whole recovery happens within this call. The expired id is refused, one new login is made
  // and the ping still succeeds, so the caller notices nothing but the published state.
  api_.ping();
  EXPECT_EQ(logins_ok(), before + 1);
  EXPECT_NE(session_.get_id(), old_id);
  EXPECT_EQ(states_.states(), (std::vector<session_state>{session_state::logged_in,
                                                          session_state::session_refreshed}));
}

TEST_F(SessionManagerStandinTest, RefusedReloginLogsOut) {
  login_ok("quinn");
  service_->set_switch("refuse_relogin", "1");
  service_->expire_sessions();
  // With the relogin refused, the failed request is reported to its caller. The logged-out state
  // is waited for because it need not have been published when the call returns.
  EXPECT_THROW(api_.ping(), std::logic_error);
  ASSERT_TRUE(states_.wait_for(session_state::logged_out));
  EXPECT_FALSE(session_.is_logged_in());
}

TEST_F(SessionManagerStandinTest, Status500GivesConnectionLostThenConnectionRestored) {
  login_ok("rosa");
  const int before = requests("ping");
  // The switch covers two requests. The ping is sent twice in vain and succeeds the third time,
  // which is why the counter has to rise by 3.
  service_->set_switch("ping", "status:500", 2);
  api_.ping();
  EXPECT_EQ(requests("ping"), before + 3);
  EXPECT_EQ(states_.states(),
            (std::vector<session_state>{session_state::logged_in, session_state::connection_lost,
                                        session_state::connection_restored}));
  EXPECT_FALSE(session_.is_offline());
}

TEST_F(SessionManagerStandinTest, LogoutPublishesLoggedOutEvenWhenItsRequestFails) {
  login_ok("sami");
  // The service cannot confirm this logout, but the local session has to end regardless.
  service_->set_switch("logout", "cut");
  manager().logout();
  ASSERT_TRUE(states_.wait_for(session_state::logged_out));
  EXPECT_FALSE(session_.is_logged_in());
}

TEST_F(SessionManagerStandinTest, LogoutAndExitFinishPromptlyWhileOffline) {
  // The reconnect waits are far longer than the test: only the cancel can end them.
  retry_wait_ = 1h;
  // Has to be set before login_ok creates the manager. Pings every 50 ms notice the broken service
  // without the test sending anything itself.
  ping_period_ms_ = 50;
  login_ok("tove");
  service_->set_switch("ping", "status:500");
  ASSERT_TRUE(states_.wait_for(session_state::connection_lost));
  ASSERT_TRUE(session_.is_offline());

  // Exit: stop the requests, then the silent logout sends nothing while offline.
  const int logouts = requests("logout");
  // Run on another thread so that a call that hangs is reported by the timed wait below.
  auto exited = std::async(std::launch::async, [this] {
    manager().terminate_requests();
    manager().silent_logout();
  });
  ASSERT_EQ(exited.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(requests("logout"), logouts);

  // A normal logout still has to work after the requests were terminated, and unlike the silent
  // one it must publish its state.
  auto logged_out = std::async(std::launch::async, [this] { manager().logout(); });
  ASSERT_EQ(logged_out.wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(states_.wait_for(session_state::logged_out));
  EXPECT_FALSE(session_.is_logged_in());
}

// A service that takes requests and never answers them, by the stand-in's switch or stopped as
// a whole: the state is logged out at once, and neither logout waits longer than its bound.
TEST_F(SessionManagerStandinTest, ServiceThatNeverAnswersHoldsNeitherLogout) {
  // Far below the client's low-speed time, which would end the requests otherwise.
  constexpr auto kPrompt = qor::session_manager_impl::kLogoutBound + 3s;
  struct scenario {
    const char* name;
    std::function<void()> freeze;
    std::function<void()> thaw;
  };
  // SIGSTOP suspends the whole process without closing its sockets, so a client sees silence
  // rather than an error until SIGCONT lets it run again.
  const pid_t pid = service_->pid();
  const scenario scenarios[] = {
      {"switch",
       [] {
         service_->control("freeze", {{"value", "1"}});
       },
       [] {
         service_->control("freeze", {{"value", "0"}});
       }},
      {"stopped", [pid] { ASSERT_EQ(::kill(pid, SIGSTOP), 0); },
       [pid] { ASSERT_EQ(::kill(pid, SIGCONT), 0); }},
  };
  int n = 0;
  for (const scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    const std::string user = std::string("ursula") + std::to_string(++n);
    login_ok(user);
    // The log spans both scenarios, so a plain wait in the second one would be satisfied by the
    // logout of the first.
    const size_t before = states_.count(session_state::logged_out);
    s.freeze();
    auto start = std::chrono::steady_clock::now();
    manager().logout();
    ASSERT_TRUE(states_.wait_for_count(session_state::logged_out, before + 1));
    EXPECT_LT(std::chrono::steady_clock::now() - start, kPrompt);
    EXPECT_FALSE(session_.is_logged_in());
    // The pool job with the service's logout call ends by its bound too: the destructor waits.
    start = std::chrono::steady_clock::now();
    auto destroyed = std::async(std::launch::async, [this] { manager_.reset(); });
    EXPECT_EQ(destroyed.wait_for(kPatience), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kPrompt);
    // The service has to answer again before the next login, and also before TearDown, which sets
    // its switches over the same service.
    s.thaw();

    // The logout of a program that quits, on the calling thread.
    login_ok(user + "b");
    s.freeze();
    start = std::chrono::steady_clock::now();
    // Here the session is online, unlike in the offline exit test, so the bound on the logout is
    // what must end the call.
    auto quit = std::async(std::launch::async, [this] { manager().silent_logout(); });
    EXPECT_EQ(quit.wait_for(kPatience), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kPrompt);
    EXPECT_FALSE(session_.is_logged_in());
    s.thaw();
    // The next scenario then starts with a manager of its own, with no work left over from this
    // one.
    manager_.reset();
  }
}

}  // namespace
