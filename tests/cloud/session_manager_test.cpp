/*
 * Drives the session manager through login, expiry, outage, ping and logout without a network. A
 * request passes fake_http::post to a script that picks the reply by operation and session id; the
 * interceptor then sees that reply or failure and may repeat the transfer, and the caller gets the
 * last reply. The fixture joins a service with one live session id to a session, API, thread pool
 * and scheduler, and logs the published states. Waits are set first, manager() or login_ok() then
 * builds the manager, and a new script stages the fault.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cloud/account_locked_error.h"
#include "cloud/invalid_credentials_error.h"
#include "cloud/service_unavailable_error.h"
#include "cloud/session.h"
#include "cloud/session_api_impl.h"
#include "cloud/session_manager_impl.h"
#include "cloud/session_state.h"
#include "http.h"
#include "http_error.h"
#include "scheduler_impl.h"
#include "testing/flag_http.h"
#include "thread_pool_impl.h"

namespace {

using namespace std::chrono_literals;
using qor::session_state;

constexpr const char* kBase = "https://svc.test";
// Base64 of the 16 bytes 0..15.
constexpr const char* kKey = "AAECAwQFBgcICQoLDA0ODw==";
// Upper bound for waits on other threads. A passing test leaves the wait as soon as its condition
// holds, so a large value costs time only on failure.
constexpr auto kPatience = 20s;

// What the fake service answers to one transfer.
struct planned_reply {
  int result = 0;  // transport result; not 0 means no reply arrived
  long status = 200;
  std::string body;
};

planned_reply json(const std::string& body, long status = 200) { return {0, status, body}; }
planned_reply transport_failure() { return {7, 0, ""}; }

// An in-process HTTP client in front of a scripted service. It behaves as the real client does
// towards the interceptor: a transfer cancelled through the thread's flag throws code 42, an
// intercepted first transfer hands its failure to the interceptor, a repeat throws it.
class fake_http : public testing_support::flag_http {
 public:
  // Called for every transfer with the operation (the URL after the last '/') and the session
  // id the request carries. A test may replace it while a ping of the manager is under way.
  class script {
   public:
    using answer = std::function<planned_reply(const std::string& op, const std::string& sid)>;
    // Swaps the function under the lock, so a pool thread in operator() copies either the old
    // answer or the new one, never a half-written one.
    script& operator=(answer next) {
      std::lock_guard<std::mutex> lock(mutex_);
      answer_ = std::move(next);
      return *this;
    }
    planned_reply operator()(const std::string& op, const std::string& sid) const {
      answer current;
      {
        // Only the copy is made under the lock. The script then runs unlocked, so a slow answer
        // does not hold up a replacement, and a call already under way finishes with the old
        // answer.
        std::lock_guard<std::mutex> lock(mutex_);
        current = answer_;
      }
      return current(op, sid);
    }

   private:
    mutable std::mutex mutex_;
    answer answer_;
  };
  script service;
  // Runs between an intercepted first transfer and the interceptor.
  std::function<void()> before_intercept;

  // Counts transfers that got past the cancel check, repeats and failed ones included. An
  // operation not seen yet gives 0, because operator[] inserts a zero entry.
  int count(const std::string& op) {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_[op];
  }
  std::string session_header() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& h : injected_) {
      if (h.first == "X-SESSION-ID") return h.second;
    }
    return "";
  }

  std::unique_ptr<qor::http_response> post(const std::string& url, const qor::http_fields&,
                                           const qor::http_fields&, const qor::http_progress&,
                                           const qor::http_write_callback&, bool no_intercept,
                                           bool) override {
    const std::string op = url.substr(url.rfind('/') + 1);
    const bool intercept = !no_intercept && interceptor_;
    int result = 0;
    // Without an interceptor the failure is thrown right here. With one, it comes back in result
    // instead, so that the interceptor can decide what to do about it.
    std::unique_ptr<qor::http_response> reply = transfer(op, !intercept, result);
    if (!intercept) return reply;
    if (before_intercept) before_intercept();
    // Each repeat replaces reply, so the caller of post gets the last one, and a pointer from an
    // earlier repeat is dead after the next. If the transfer throws, the assignment does not
    // happen and the earlier reply stays. Repeats do not enter the interceptor again.
    qor::http_repeat repeat = [&]() -> qor::http_response* {
      int repeat_result = 0;
      reply = transfer(op, true, repeat_result);
      return reply.get();
    };
    interceptor_(reply.get(), result, repeat);
    return reply;
  }
  void set_interceptor(const qor::http_interceptor& interceptor) override {
    interceptor_ = interceptor;
  }
  // Replaces the whole set, so an empty list also removes the session header.
  void set_injected_headers(const qor::http_fields& headers) override {
    std::lock_guard<std::mutex> lock(mutex_);
    injected_ = headers;
  }

 private:
  std::unique_ptr<qor::http_response> transfer(const std::string& op, bool throw_on_failure,
                                               int& result) {
    // Comes before the counting, so a cancelled transfer neither raises a count nor reaches the
    // script.
    fail_if_cancelled();
    std::string sid;
    {
      // The lock ends before the script is called. The mutex is not recursive, so a script that
      // asked for count() or session_header() would otherwise deadlock.
      std::lock_guard<std::mutex> lock(mutex_);
      ++counts_[op];
      for (const auto& h : injected_) {
        if (h.first == "X-SESSION-ID") sid = h.second;
      }
    }
    const planned_reply planned = service(op, sid);
    result = planned.result;
    if (planned.result != 0 && throw_on_failure) {
      throw qor::http_error("Couldn't connect to server", planned.result);
    }
    auto reply = std::make_unique<qor::http_response>();
    // Code 0 marks that no reply arrived; an interceptor sees it together with a result other than
    // 0.
    reply->code = planned.result == 0 ? planned.status : 0;
    reply->body = planned.body;
    // Parsed even when the body is not JSON, such as "busy" or an empty one, so that the manager
    // meets a malformed document as well.
    reply->document.Parse(reply->body.c_str(), reply->body.size());
    return reply;
  }

  qor::http_interceptor interceptor_;
  std::mutex mutex_;
  qor::http_fields injected_;
  std::map<std::string, int> counts_;
};

// The states seen, with waits for the ones expected.
class state_log {
 public:
  void add(session_state s) {
    std::lock_guard<std::mutex> lock(mutex_);
    states_.push_back(s);
    changed_.notify_all();
  }
  // Counts over the whole log, not from the moment of the call. To wait for a further occurrence,
  // pass the old count plus one. Returns false when the patience runs out.
  bool wait_for(session_state s, int times = 1) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return count_locked(s) >= times; });
  }
  int count(session_state s) {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_locked(s);
  }
  std::vector<session_state> states() {
    std::lock_guard<std::mutex> lock(mutex_);
    return states_;
  }

 private:
  // The caller must hold mutex_; taking it here again would deadlock.
  int count_locked(session_state s) const {
    int n = 0;
    for (session_state seen : states_) n += seen == s ? 1 : 0;
    return n;
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<session_state> states_;
};

// The outcome of one login call.
struct login_outcome {
  std::promise<std::exception_ptr> error;
  std::promise<void> done;
  // Counts both callbacks together: 1 means that just one of them ran once, 0 that neither did.
  std::atomic<int> calls{0};
};

// A service with one account whose sessions can expire; each login gives a new id.
class fake_service {
 public:
  std::mutex mutex;
  std::string password = "pw";
  // The one id that guarded() accepts. It is empty until the first login, and an empty id in a
  // request is refused too.
  std::string live_id;
  // Counts accepted logins only; a refused one returns before the increment. Attempts of either
  // kind show in fake_http::count("login").
  int logins = 0;
  bool refuse_login = false;

  planned_reply login() {
    std::lock_guard<std::mutex> lock(mutex);
    if (refuse_login) return json(R"({"code":-1})");
    live_id = "sid-" + std::to_string(++logins);
    return json(R"({"code":200,"session_id":")" + live_id + R"(","key":")" + kKey +
                R"(","username":"u","display_username":"U"})");
  }
  // The reply of an operation that needs a live session.
  planned_reply guarded(const std::string& sid, const std::string& ok_body = R"({"code":200})") {
    std::lock_guard<std::mutex> lock(mutex);
    if (sid.empty() || sid != live_id) return json(R"({"code":-403})");
    return json(ok_body);
  }
  // Puts in a value that login() never issues, so the id a client holds is refused until it logs
  // in again. The login counter goes on: after "sid-1" the next id is "sid-2".
  void expire() {
    std::lock_guard<std::mutex> lock(mutex);
    live_id = "expired";
  }
};

// The members are declared in the order they depend on each other: the API takes the session and
// the client, the scheduler takes the pool, and the manager takes them all.
class SessionManagerTest : public ::testing::Test {
 protected:
  SessionManagerTest() {
    http_.service = [this](const std::string& op, const std::string& sid) {
      // Everything but a login, so also ping and logout, needs the live session id.
      if (op == "login") return service_.login();
      return service_.guarded(sid);
    };
  }
  ~SessionManagerTest() override {
    // The manager goes first, while the pool and scheduler it uses still exist. The pool is then
    // shut down before the members its jobs may touch, such as the state log, are destroyed.
    manager_.reset();
    pool_.destroy_blocking();
  }

  // Built on demand so that a test can choose the waits first.
  qor::session_manager_impl& manager() {
    if (!manager_) {
      manager_ = std::make_unique<qor::session_manager_impl>(
          session_, api_, http_, pool_, scheduler_, 7, false, retry_wait_, ping_period_ms_);
      // Subscribed right after construction, so the log misses no state that a later login or
      // request causes.
      manager_->on_state_change().get_observable().subscribe(
          [this](session_state s) { states_.add(s); });
    }
    return *manager_;
  }

  void start_login(const std::string& user, const std::string& password, login_outcome& out) {
    manager().login(
        user, password,
        [&out](std::exception_ptr e) {
          // A second set_value on a promise would throw, so only the first callback fulfils its
          // promise; further ones show up in calls.
          if (out.calls++ == 0) out.error.set_value(e);
        },
        [&out] {
          if (out.calls++ == 0) out.done.set_value();
        });
  }

  // Builds the manager if needed, so the waits must be chosen before this call. A failed ASSERT
  // here leaves only this helper, not the test that called it.
  void login_ok() {
    login_outcome out;
    start_login("u", "pw", out);
    ASSERT_EQ(out.done.get_future().wait_for(kPatience), std::future_status::ready);
    ASSERT_TRUE(session_.is_logged_in());
  }

  // An intercepted request of any operation, as the cloud file-system API sends it.
  std::unique_ptr<qor::http_response> request(const std::string& op = "browse") {
    // Called through the base class, because the override in fake_http has seven parameters and no
    // default arguments.
    qor::http& client = http_;
    return client.post(std::string(kBase) + "/vestara_api/core/" + op, {});
  }

  // Short, so that retry loops finish quickly. Tests that want to prove that a cancel ends the
  // wait set it to an hour.
  std::chrono::milliseconds retry_wait_{10};
  // One hour, so that no periodic pings mix into a test that does not lower it.
  long long ping_period_ms_ = 3600000;
  fake_service service_;
  fake_http http_;
  qor::session session_;
  qor::session_api_impl api_{session_, http_, kBase};
  qor::thread_pool_impl pool_{4};
  qor::scheduler_impl scheduler_{pool_};
  state_log states_;
  std::unique_ptr<qor::session_manager_impl> manager_;
};

TEST_F(SessionManagerTest, LoginPublishesLoggedInThenPingsAndClearsOfflineBeforeOnDone) {
  ping_period_ms_ = 5;
  session_.set_offline(true);
  std::atomic<bool> offline_at_logged_in{false};
  // Starts at -1 to tell a subscriber that never ran from one that saw no pings. The two flags
  // likewise start at the opposite of what is expected.
  std::atomic<int> pings_at_logged_in{-1};
  manager().on_state_change().get_observable().subscribe([&](session_state s) {
    if (s != session_state::logged_in) return;
    offline_at_logged_in = session_.is_offline();
    pings_at_logged_in = http_.count("ping");
  });
  std::atomic<bool> offline_at_done{true};
  login_outcome out;
  // Calls login directly instead of start_login, because the offline mark has to be read inside
  // on_done, before the test thread wakes up.
  manager().login(
      "u", "pw", [&out](std::exception_ptr) { ++out.calls; },
      [&] {
        offline_at_done = session_.is_offline();
        out.done.set_value();
      });
  ASSERT_EQ(out.done.get_future().wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(out.calls, 0);
  EXPECT_TRUE(offline_at_logged_in);
  EXPECT_EQ(pings_at_logged_in, 0);
  EXPECT_FALSE(offline_at_done);
  EXPECT_EQ(http_.session_header(), "sid-1");
  EXPECT_EQ(states_.states(), std::vector<session_state>{session_state::logged_in});

  // The pinger runs with the session header and keeps the session.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  // Polls with a deadline, so a pinger that never runs fails the check below instead of hanging
  // the test.
  while (http_.count("ping") < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_GE(http_.count("ping"), 3);
  // A ping without the live id would get -403 and cause another login, so a count of 1 shows that
  // the pings carried the right header.
  EXPECT_EQ(service_.logins, 1);
}

TEST_F(SessionManagerTest, RefusedLoginsCallOnErrorOnceWithTheErrorAndPublishNothing) {
  struct refusal {
    std::string body;
    std::function<void(std::exception_ptr)> check;
  };
  const std::vector<refusal> cases = {
      {R"({"code":-1})",
       [](std::exception_ptr e) {
         EXPECT_THROW(std::rethrow_exception(e), qor::invalid_credentials_error);
       }},
      {R"({"code":-26,"description":"locked"})",
       [](std::exception_ptr e) {
         EXPECT_THROW(std::rethrow_exception(e), qor::account_locked_error);
       }},
      {R"({"code":-503})",
       [](std::exception_ptr e) {
         EXPECT_THROW(std::rethrow_exception(e), qor::service_unavailable_error);
       }},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.body);
    // The counters run on through the cases, so each case compares with its own starting value.
    const int before = http_.count("login");
    http_.service = [&c](const std::string&, const std::string&) { return json(c.body); };
    login_outcome out;
    start_login("u", "wrong", out);
    auto error = out.error.get_future();
    ASSERT_EQ(error.wait_for(kPatience), std::future_status::ready);
    c.check(error.get());
    // Five retry waits, 50 ms, give a wrong retry or a second callback time to show.
    std::this_thread::sleep_for(retry_wait_ * 5);
    EXPECT_EQ(out.calls, 1);
    EXPECT_EQ(http_.count("login"), before + 1) << "a refusal is not retried";
    EXPECT_FALSE(session_.is_logged_in());
  }
  EXPECT_TRUE(states_.states().empty());
}

TEST_F(SessionManagerTest, LoginRetriesMalformedRepliesAndTransportFailuresWhileOffline) {
  std::atomic<int> attempt{0};
  std::atomic<bool> offline_seen{false};
  http_.service = [&](const std::string& op, const std::string& sid) {
    if (op != "login") return service_.guarded(sid);
    // Replies go by attempt number: 0 to 2 fail in different ways and attempt 3 succeeds, which
    // leaves the counter at 4.
    switch (attempt++) {
      case 0:
        return json("<html>maintenance</html>");
      case 1:
        return transport_failure();
      case 2:
        // A key that is not 16 bytes is a malformed reply, not a user.
        return json(R"({"code":200,"session_id":"s","key":"AAEC"})");
      default:
        // Read during the fourth attempt, before its reply exists, so it shows the mark left by
        // the failures and not the state after success.
        offline_seen = session_.is_offline();
        return service_.login();
    }
  };
  login_ok();
  EXPECT_EQ(attempt, 4);
  EXPECT_TRUE(offline_seen);
  EXPECT_FALSE(session_.is_offline());
  EXPECT_EQ(states_.states(), std::vector<session_state>{session_state::logged_in});
}

TEST_F(SessionManagerTest, SecondLoginCancelsFirstWhichCallsNeitherCallback) {
  // Long enough that only the cancel can end the first job's wait in time.
  retry_wait_ = 1h;
  // Only the very first attempt meets the outage; the first job never gets another.
  std::atomic<int> attempt{0};
  http_.service = [&](const std::string& op, const std::string& sid) {
    if (op == "login") return attempt++ == 0 ? transport_failure() : service_.login();
    return service_.guarded(sid);
  };
  // The first job's callbacks refer to this object. The manager is reset before the end of the
  // test so that the job is over before this goes out of scope.
  login_outcome first;
  start_login("u", "pw", first);
  while (http_.count("login") < 1) std::this_thread::sleep_for(1ms);
  login_ok();
  manager_.reset();  // Waits for the first job, which must have ended.
  EXPECT_EQ(first.calls, 0);
  // One failed attempt of the first job and one good attempt of the second. A third would mean
  // that the first job went on after the cancel.
  EXPECT_EQ(http_.count("login"), 2);
  EXPECT_EQ(states_.states(), std::vector<session_state>{session_state::logged_in});
}

TEST_F(SessionManagerTest, ExpiredSessionLogsInOnceAndRepeatsTheRequest) {
  login_ok();
  service_.expire();
  // The new body appears only for a live id, so receiving it proves that the caller got the
  // repeated reply and not the first -403.
  http_.service = [this](const std::string& op, const std::string& sid) {
    if (op == "login") return service_.login();
    return service_.guarded(sid, R"({"code":200,"answer":"repeated"})");
  };
  auto reply = request();
  EXPECT_EQ(reply->body, R"({"code":200,"answer":"repeated"})");
  EXPECT_EQ(service_.logins, 2);
  EXPECT_EQ(http_.session_header(), "sid-2");
  EXPECT_EQ(session_.get_id(), "sid-2");
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(states_.states(), (std::vector<session_state>{session_state::logged_in,
                                                          session_state::session_refreshed}));
}

TEST_F(SessionManagerTest, ExpiredReplyWhileLoggedOutGoesBackUnchanged) {
  // Only builds the manager, so that its interceptor is in place; no login follows, and the
  // request goes out without a session id.
  manager();
  auto reply = request();
  EXPECT_EQ(reply->body, R"({"code":-403})");
  EXPECT_EQ(service_.logins, 0);
  EXPECT_TRUE(states_.states().empty());
}

TEST_F(SessionManagerTest, ThreadsMeetingAnExpiredSessionTogetherLogInOnce) {
  constexpr int kThreads = 6;
  login_ok();
  service_.expire();
  // Every request has its -403 before any of them reaches the interceptor.
  std::mutex gate_mutex;
  std::condition_variable gate;
  int arrived = 0;
  // Holds each thread between its first reply and the interceptor until all six have arrived.
  // Repeats skip this hook. The limited wait lets the test end even if a thread never comes.
  http_.before_intercept = [&] {
    std::unique_lock<std::mutex> lock(gate_mutex);
    ++arrived;
    gate.notify_all();
    gate.wait_for(lock, kPatience, [&] { return arrived >= kThreads; });
  };
  std::vector<std::future<std::string>> replies;
  for (int i = 0; i < kThreads; ++i) {
    // launch::async gives each request its own thread. A deferred one would run only inside get(),
    // one after another, and the gate would not fill.
    replies.push_back(std::async(std::launch::async, [this] { return request()->body; }));
  }
  for (auto& reply : replies) EXPECT_EQ(reply.get(), R"({"code":200})");
  // The login of login_ok() and one relogin shared by the six threads.
  EXPECT_EQ(service_.logins, 2);
  EXPECT_EQ(states_.count(session_state::session_refreshed), 1);
}

TEST_F(SessionManagerTest, ReloginRetriesWhileTheServiceKeepsSayingExpired) {
  login_ok();
  service_.expire();
  // Traced: login_ok() gets sid-1, the relogins get sid-2 and sid-3, which expire at once, and
  // sid-4 is accepted. That makes four logins, and three refreshes, since each relogin in itself
  // succeeded.
  std::atomic<int> logins_left_expired{2};
  http_.service = [&](const std::string& op, const std::string& sid) {
    if (op != "login") return service_.guarded(sid);
    planned_reply reply = service_.login();
    // The first relogins give ids the service does not accept.
    if (logins_left_expired-- > 0) service_.expire();
    return reply;
  };
  EXPECT_EQ(request()->body, R"({"code":200})");
  EXPECT_EQ(service_.logins, 4);
  EXPECT_EQ(states_.count(session_state::session_refreshed), 3);
  EXPECT_FALSE(session_.is_offline());
}

TEST_F(SessionManagerTest, StatusesOfAnUnreachableServiceAreRepeatedUntilItAnswers) {
  login_ok();
  struct outage {
    const char* name;
    planned_reply failure;
  };
  const std::vector<outage> cases = {{"transport", transport_failure()},
                                     {"500", json(R"({"code":500})", 500)},
                                     {"503", json("busy", 503)},
                                     {"408", json("", 408)},
                                     {"429", json("", 429)}};
  for (const outage& c : cases) {
    SCOPED_TRACE(c.name);
    // The log keeps the states of earlier cases, so each case expects one more than it found.
    // Three failures in a row still count as one lost connection.
    const int lost = states_.count(session_state::connection_lost);
    const int restored = states_.count(session_state::connection_restored);
    // The first transfer and two repeats fail and the third repeat is answered. The counter goes
    // 2, 1, 0, -1, so -1 at the end means exactly four transfers.
    std::atomic<int> failures_left{3};
    http_.service = [&](const std::string&, const std::string& sid) {
      if (failures_left-- > 0) return c.failure;
      return service_.guarded(sid, R"({"code":200,"n":1})");
    };
    EXPECT_EQ(request()->body, R"({"code":200,"n":1})");
    EXPECT_EQ(failures_left, -1) << "repeated until the service answered";
    EXPECT_EQ(states_.count(session_state::connection_lost), lost + 1);
    EXPECT_EQ(states_.count(session_state::connection_restored), restored + 1);
    EXPECT_FALSE(session_.is_offline());
  }
}

TEST_F(SessionManagerTest, OtherRefusalsGoBackToTheCallerWithoutRepeatOrState) {
  login_ok();
  // Each reply carries the expiry code in its body, which must not count because the status is
  // judged first.
  for (long status : {301L, 400L, 403L, 404L, 413L, 416L}) {
    SCOPED_TRACE(status);
    const int before = http_.count("browse");
    http_.service = [status](const std::string&, const std::string&) {
      return json(R"({"code":-403})", status);
    };
    auto reply = request();
    EXPECT_EQ(reply->code, status);
    EXPECT_EQ(http_.count("browse"), before + 1);
  }
  EXPECT_EQ(service_.logins, 1) << "a -403 body on a refused status is not an expiry";
  EXPECT_EQ(states_.states(), std::vector<session_state>{session_state::logged_in});
  EXPECT_FALSE(session_.is_offline());
}

TEST_F(SessionManagerTest, ExpiryMetWhileReconnectingSwitchesToRelogin) {
  login_ok();
  service_.expire();
  // The first transfer and one repeat fail. The next repeat gets through with the old id and meets
  // -403, the relogin gives sid-2, and the last repeat succeeds. The connection counts as restored
  // only after that, hence the order of states below.
  std::atomic<int> failures_left{2};
  http_.service = [&](const std::string& op, const std::string& sid) {
    if (op == "login") return service_.login();
    if (failures_left-- > 0) return transport_failure();
    return service_.guarded(sid);
  };
  EXPECT_EQ(request()->body, R"({"code":200})");
  EXPECT_EQ(service_.logins, 2);
  EXPECT_EQ(states_.states(),
            (std::vector<session_state>{session_state::logged_in, session_state::connection_lost,
                                        session_state::session_refreshed,
                                        session_state::connection_restored}));
}

TEST_F(SessionManagerTest, CancelDuringReconnectEndsWithCode42AndStaysOffline) {
  login_ok();
  http_.service = [](const std::string&, const std::string&) { return transport_failure(); };
  std::atomic<bool> flag{false};
  auto caller = std::async(std::launch::async, [&] {
    // The flag belongs to the calling thread, so it has to be registered inside the task and not
    // by the test thread.
    http_.register_flag_for_current_thread(flag);
    try {
      request();
      return 0;
    } catch (const qor::http_error& e) {
      return e.get_code();
    }
  });
  // Waits until the request is in its reconnect loop. An earlier flag could already stop the first
  // transfer, and the loop would go untested.
  ASSERT_TRUE(states_.wait_for(session_state::connection_lost));
  flag = true;
  EXPECT_EQ(caller.get(), 42);
  // The flag is a local variable, so the client must drop its reference before the test returns.
  http_.unregister_flag(flag);
  EXPECT_TRUE(session_.is_offline());
  EXPECT_EQ(states_.count(session_state::connection_restored), 0);
}

TEST_F(SessionManagerTest, PingIsSkippedWhileOffline) {
  ping_period_ms_ = 2;
  login_ok();
  // An answered ping marks the session online again; a refused one leaves the mark alone.
  // Once a ping has started after the switch, none still under way can be answered.
  http_.service = [](const std::string&, const std::string&) { return json("{}", 404); };
  const int before = http_.count("ping");
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (http_.count("ping") < before + 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  session_.set_offline(true);
  const int pings = http_.count("ping");
  // Room for about 25 pings at a period of 2 ms, so a pinger that ignored the offline mark would
  // go well past the limit.
  std::this_thread::sleep_for(50ms);
  // At most the one ping that had already passed its check.
  EXPECT_LE(http_.count("ping"), pings + 1);
}

TEST_F(SessionManagerTest, ReloginRefusedInsideAPingLogsOutWithoutWaitingForItself) {
  ping_period_ms_ = 5;
  login_ok();
  // Set before the session expires. The pinger is already running, and in the other order a ping
  // could log in again before the refusal is in force.
  service_.refuse_login = true;
  service_.expire();
  // No request is sent by the test itself, so the logout starts on the thread of the ping. If it
  // waited for that ping to end, this state would not arrive in time.
  ASSERT_TRUE(states_.wait_for(session_state::logged_out));
  EXPECT_FALSE(session_.is_logged_in());
  EXPECT_EQ(http_.session_header(), "");
  EXPECT_FALSE(session_.is_offline());
  EXPECT_EQ(states_.count(session_state::logged_out), 1);
  // The pinger is gone: no more pings.
  const int pings = http_.count("ping");
  // Six ping periods, enough for a pinger that survived to show itself.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(http_.count("ping"), pings);
}

TEST_F(SessionManagerTest, ThreadsWaitingOnARefusedReloginLogOutOnce) {
  constexpr int kThreads = 4;
  login_ok();
  service_.refuse_login = true;
  service_.expire();
  std::mutex gate_mutex;
  std::condition_variable gate;
  int arrived = 0;
  http_.before_intercept = [&] {
    std::unique_lock<std::mutex> lock(gate_mutex);
    ++arrived;
    gate.notify_all();
    gate.wait_for(lock, kPatience, [&] { return arrived >= kThreads; });
  };
  std::vector<std::future<std::string>> replies;
  for (int i = 0; i < kThreads; ++i) {
    replies.push_back(std::async(std::launch::async, [this] { return request()->body; }));
  }
  for (auto& reply : replies) EXPECT_EQ(reply.get(), R"({"code":-403})");
  ASSERT_TRUE(states_.wait_for(session_state::logged_out));
  // Ends the manager before counting, so that a late second logout could not slip in after the
  // check.
  manager_.reset();
  // The login of login_ok() and the single refused one; this counter includes refusals, unlike
  // service_.logins.
  EXPECT_EQ(http_.count("login"), 2) << "one relogin attempt for all threads";
  EXPECT_EQ(states_.count(session_state::logged_out), 1);
}

TEST_F(SessionManagerTest, LogoutAndTerminateEndAPingStuckInTheReconnectWaits) {
  // Without the cancel, the ping would hold its worker for hours.
  retry_wait_ = 1h;
  ping_period_ms_ = 5;
  login_ok();
  http_.service = [](const std::string&, const std::string&) { return transport_failure(); };
  ASSERT_TRUE(states_.wait_for(session_state::connection_lost));
  // Runs on another thread, so that a call stuck behind the waiting ping shows as a timeout.
  auto terminated = std::async(std::launch::async, [this] { manager().terminate_requests(); });
  ASSERT_EQ(terminated.wait_for(kPatience), std::future_status::ready);

  // The same for logout after a new login while the service is down again.
  http_.service = [this](const std::string& op, const std::string& sid) {
    if (op == "login") return service_.login();
    return service_.guarded(sid);
  };
  session_.set_offline(false);
  login_ok();
  // The log still holds the loss from the first half, so the wait below asks for one more.
  const int lost = states_.count(session_state::connection_lost);
  http_.service = [](const std::string&, const std::string&) { return transport_failure(); };
  ASSERT_TRUE(states_.wait_for(session_state::connection_lost, lost + 1));
  auto logged_out = std::async(std::launch::async, [this] { manager().logout(); });
  ASSERT_EQ(logged_out.wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(states_.wait_for(session_state::logged_out));
  EXPECT_FALSE(session_.is_logged_in());
}

TEST_F(SessionManagerTest, LogoutCompletesLocallyWhenItsRequestFails) {
  struct failure {
    const char* name;
    planned_reply reply;
  };
  for (const failure& c :
       {failure{"transport", transport_failure()}, failure{"code", json(R"({"code":-1})")}}) {
    SCOPED_TRACE(c.name);
    // Brings back a working service, since the previous case left the failing script in place and
    // the login needs an answer.
    http_.service = [this](const std::string& op, const std::string& sid) {
      if (op == "login") return service_.login();
      return service_.guarded(sid);
    };
    login_ok();
    const int before = states_.count(session_state::logged_out);
    // From here on the logout request fails too, once without a reply and once with a refusal. The
    // header and the user must be gone in both cases.
    http_.service = [&c](const std::string&, const std::string&) { return c.reply; };
    manager().logout();
    ASSERT_TRUE(states_.wait_for(session_state::logged_out, before + 1));
    EXPECT_EQ(http_.session_header(), "");
    EXPECT_FALSE(session_.is_logged_in());
  }
}

TEST_F(SessionManagerTest, LogoutCancelsALoginThatIsRetrying) {
  retry_wait_ = 1h;
  http_.service = [](const std::string&, const std::string&) { return transport_failure(); };
  login_outcome out;
  start_login("u", "pw", out);
  while (http_.count("login") < 1) std::this_thread::sleep_for(1ms);
  manager().logout();
  // The state is published although nobody was logged in, because the logout ended a login under
  // way.
  ASSERT_TRUE(states_.wait_for(session_state::logged_out));
  manager_.reset();
  EXPECT_EQ(out.calls, 0);
  EXPECT_EQ(http_.count("login"), 1);
}

TEST_F(SessionManagerTest, SilentLogoutSendsOnlyWhenLoggedInAndOnline) {
  // Three cases follow: not logged in sends nothing, offline sends nothing and keeps the user, and
  // online sends the request and drops the user.
  manager().silent_logout();
  EXPECT_EQ(http_.count("logout"), 0);

  login_ok();
  session_.set_offline(true);
  manager().silent_logout();
  EXPECT_EQ(http_.count("logout"), 0);
  EXPECT_TRUE(session_.is_logged_in());

  session_.set_offline(false);
  manager().silent_logout();
  // Checked without a wait, so the request must be finished when silent_logout returns.
  EXPECT_EQ(http_.count("logout"), 1);
  EXPECT_FALSE(session_.is_logged_in());
  // Only the login is in the log: the silent variant publishes no logged_out.
  EXPECT_EQ(states_.states(), std::vector<session_state>{session_state::logged_in});
}

}  // namespace
