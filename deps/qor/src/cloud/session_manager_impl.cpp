#include "cloud/session_manager_impl.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "cloud/invalid_credentials_error.h"
#include "cloud/json_error.h"
#include "cloud/json_util.h"
#include "cloud/session.h"
#include "cloud/session_api.h"
#include "http_error.h"
#include "log.h"
#include "scheduler.h"
#include "thread_pool.h"

namespace qor {

namespace {

constexpr int kCancelled = 42;
constexpr int kCodeExpired = -403;
constexpr const char* kSessionHeader = "X-SESSION-ID";
// How often a job of the manager waiting for the relogin lock looks at its cancel flag.
constexpr std::chrono::milliseconds kLockPoll{50};
// How long a request may have been under way with an id that a relogin then replaced: the
// client's connect time-out.
constexpr std::chrono::seconds kInFlight{120};

// The reply code as the interceptor reads it: 0 when the reply is not JSON or has no usable
// "code".
int reply_code(const http_response& reply) {
  if (!reply.document.IsObject()) return 0;
  return json_code(reply.document).value_or(0);
}

bool is_2xx(long status) { return status >= 200 && status <= 299; }

// Only an unreachable or overloaded service is waited for; any other refusal goes back to the
// caller, who would otherwise be held forever on a request the service will never take.
bool counts_as_lost(int result, long status) {
  if (result != 0) return true;
  return status < 200 || status >= 500 || status == 408 || status == 429;
}

// Runs `expire` on a thread of its own once `bound` has passed, unless it is destroyed first;
// the destructor waits for that thread.
class expiry {
 public:
  expiry(std::chrono::milliseconds bound, std::function<void()> expire)
      : thread_([this, bound, expire = std::move(expire)] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (ended_.wait_for(lock, bound, [this] { return done_; })) return;
          lock.unlock();
          expire();
        }) {}
  ~expiry() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ended_.notify_all();
    thread_.join();
  }
  expiry(const expiry&) = delete;
  expiry& operator=(const expiry&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace

// Attaches the calling thread to the manager's cancel set for one job.
class session_manager_impl::attachment {
 public:
  attachment(session_manager_impl& manager, std::uint64_t generation) : manager_(manager) {
    {
      std::lock_guard<std::mutex> lock(manager_.wait_mutex_);
      manager_.attached_[std::this_thread::get_id()] = generation;
    }
    manager_.cancel_.attach_for_thread(generation);
  }
  ~attachment() {
    manager_.cancel_.detach_for_thread();
    std::lock_guard<std::mutex> lock(manager_.wait_mutex_);
    manager_.attached_.erase(std::this_thread::get_id());
  }
  attachment(const attachment&) = delete;
  attachment& operator=(const attachment&) = delete;

 private:
  session_manager_impl& manager_;
};

// Owned by a pool job's closure: reports the job's end also when the pool drops it unrun.
struct session_manager_impl::job_holder {
  job_holder(session_manager_impl* m, std::function<void()> j) : manager(m), job(std::move(j)) {}
  ~job_holder() {
    job = nullptr;
    manager->job_ended();
  }
  job_holder(const job_holder&) = delete;
  job_holder& operator=(const job_holder&) = delete;

  session_manager_impl* manager;
  std::function<void()> job;
};

session_manager_impl::session_manager_impl(qor::session& session, qor::session_api& api,
                                           qor::http& http, qor::thread_pool& pool,
                                           qor::scheduler& scheduler, int app_version, bool backup,
                                           std::chrono::milliseconds retry_wait,
                                           long long ping_period_ms)
    : session_(session),
      api_(api),
      http_(http),
      pool_(pool),
      scheduler_(scheduler),
      app_version_(app_version),
      backup_(backup),
      retry_wait_(retry_wait),
      ping_period_ms_(ping_period_ms),
      cancel_(http, false) {
  http_.set_interceptor([this](http_response* response, int result, const http_repeat& repeat) {
    intercept(response, result, repeat);
  });
}

session_manager_impl::~session_manager_impl() {
  cancel_requests();
  stop_pinger();
  std::unique_lock<std::mutex> lock(jobs_mutex_);
  jobs_done_.wait(lock, [this] { return jobs_ == 0; });
}

void session_manager_impl::login(const std::string& user, const std::string& password,
                                 const std::function<void(std::exception_ptr)>& on_error,
                                 const std::function<void()>& on_done) {
  cancel_requests();
  const std::uint64_t generation = cancel_.generation();
  run_job([this, user, password, on_error, on_done, generation] {
    login_job(user, password, on_error, on_done, generation);
  });
}

void session_manager_impl::login_job(const std::string& user, const std::string& password,
                                     const std::function<void(std::exception_ptr)>& on_error,
                                     const std::function<void()>& on_done,
                                     std::uint64_t generation) {
  attachment attached(*this, generation);
  for (;;) {
    try {
      api_.login(user, password, app_version_, backup_);
      // A later login or logout owns the session now; this one ends as if cancelled.
      if (superseded(generation)) return;
      set_session_header();
      publish(session_state::logged_in);
      if (!start_pinging(ping_period_ms_, generation)) return;
      session_.set_offline(false);
      break;
    } catch (const json_error&) {
      // The text may carry the reply body, with the session id and the key.
      QOR_LOG_DEBUG("Json error: the login reply is not usable");
    } catch (const http_error& e) {
      QOR_LOG_DEBUG("Http error {}", e.what());
      if (e.get_code() == kCancelled) return;
    } catch (const std::exception&) {
      on_error(std::current_exception());
      return;
    }
    session_.set_offline(true);
    wait_retry();
  }
  // Outside the try, so that a failing on_done never leads to on_error as well.
  on_done();
}

void session_manager_impl::logout() {
  cancel_requests();
  stop_pinger();
  const std::uint64_t generation = cancel_.generation();
  run_job([this, generation] { logout_job(generation); });
}

void session_manager_impl::logout_job(std::uint64_t generation) {
  attachment attached(*this, generation);
  // The user is logged out here whatever the service does; its logout call comes after the
  // state, so that a service that does not answer cannot hold the logout.
  const std::string id = session_.get_id();
  http_.set_injected_headers({});
  session_.destroy_user();
  publish(session_state::logged_out);
  if (id.empty()) return;
  try {
    bounded([this, &id] { api_.logout(id); });
  } catch (const std::exception& e) {
    QOR_LOG_DEBUG("Logout failed: {}", e.what());
  }
}

void session_manager_impl::silent_logout() {
  if (session_.is_offline() || !session_.is_logged_in()) return;
  session_.destroy_user();
  // The program is quitting on this thread: it waits for the service only so long.
  attachment attached(*this, cancel_.generation());
  try {
    bounded([this] { api_.logout(); });
  } catch (const std::exception& e) {
    QOR_LOG_DEBUG("Silent logout failed: {}", e.what());
  }
}

void session_manager_impl::bounded(const std::function<void()>& call) {
  const std::thread::id self = std::this_thread::get_id();
  expiry deadline(kLogoutBound, [this, self] { cancel_.cancel_thread(self); });
  call();
}

void session_manager_impl::terminate_requests() {
  cancel_requests();
  stop_pinger();
}

void session_manager_impl::intercept(http_response* response, int result,
                                     const http_repeat& repeat) {
  if (result == kCancelled) return;
  const std::string sent_id = session_.get_id();
  const long status = response != nullptr ? response->code : 0;
  if (result == 0 && is_2xx(status)) {
    const int code = reply_code(*response);
    if (code == kCodeExpired && session_.is_logged_in()) {
      QOR_LOG_INFO("No session, res:{}, res_code:{}, code={}", result, status, code);
      on_relogin(repeat, sent_id);
      return;
    }
    session_.set_offline(false);
    return;
  }
  if (!counts_as_lost(result, status)) {
    QOR_LOG_INFO("Request refused, res:{}, code:{}", result, status);
    return;
  }
  QOR_LOG_INFO("Lost connection, res:{}, code:{}", result, status);
  reconnect(response, repeat, sent_id);
}

void session_manager_impl::reconnect(http_response* response, const http_repeat& repeat,
                                     const std::string& sent_id) {
  session_.set_offline(true);
  publish(session_state::connection_lost);
  // Owned by the client; a repeat that throws leaves the reply before it in place.
  http_response* current = response;
  for (;;) {
    wait_retry();
    try {
      current = repeat();
      // Only a body held in memory can be read here; a spooled one is judged by its status.
      if (current != nullptr && !current->body.empty() && reply_code(*current) == kCodeExpired &&
          session_.is_logged_in()) {
        on_relogin(repeat, sent_id);
        break;
      }
    } catch (const http_error& e) {
      if (e.get_code() == kCancelled) throw;
    } catch (const std::exception&) {
    }
    if (current != nullptr && !counts_as_lost(0, current->code)) break;
  }
  session_.set_offline(false);
  publish(session_state::connection_restored);
}

void session_manager_impl::on_relogin(const http_repeat& repeat, const std::string& sent_id) {
  bool refused = false;
  {
    std::unique_lock<timed_lock> lock(relogin_mutex_, std::defer_lock);
    while (!lock.try_lock_for(kLockPoll)) {
      if (cancelled_here())
        throw http_error("Request cancelled while waiting for a relogin", kCancelled);
    }
    refused = relogin_locked(repeat, sent_id);
  }
  // Outside the lock: logout waits for a running ping, which may itself wait for the lock.
  if (refused) {
    logout();
    session_.set_offline(false);
  }
}

bool session_manager_impl::relogin_locked(const http_repeat& repeat, const std::string& sent_id) {
  // Another thread's relogin was refused for this id; its logout is under way.
  if (!refused_id_.empty() && sent_id == refused_id_) return false;
  // Another thread has logged in again since this request went out: repeating it is enough.
  // The id is read when the reply is back, so a relogin that ended while the request was still
  // on its way is not seen in it; after a recent relogin a repeat is tried first as well.
  bool repeat_first = session_.get_id() != sent_id ||
                      (relogged_ && std::chrono::steady_clock::now() - last_relogin_ < kInFlight);
  if (!repeat_first) QOR_LOG_INFO("Session expired, relogin");
  for (;;) {
    // Logged out meanwhile: the reply goes back to the caller as it is.
    if (!session_.is_logged_in()) return false;
    bool wait = true;
    try {
      if (!repeat_first) {
        const std::shared_ptr<qor::user> user = session_.get_user();
        QOR_LOG_DEBUG("login ->");
        api_.login(user->get_username(), user->get_password(), app_version_, backup_);
        set_session_header();
        relogged_ = true;
        last_relogin_ = std::chrono::steady_clock::now();
        publish(session_state::session_refreshed);
      }
      const http_response* reply = repeat();
      if (reply == nullptr || reply_code(*reply) != kCodeExpired) {
        session_.set_offline(false);
        return false;
      }
      QOR_LOG_INFO("Still no valid session, repeat");
      // A repeat under a newer id that still fails needs a login of its own, without a pause.
      wait = !repeat_first;
    } catch (const invalid_credentials_error& e) {
      QOR_LOG_INFO("Relogin refused: {}", e.what());
      refused_id_ = session_.get_id();
      return true;
    } catch (const http_error& e) {
      if (e.get_code() == kCancelled) throw;
      publish(session_state::connection_lost);
    } catch (const json_error&) {
      // The text may carry the login reply body.
      QOR_LOG_DEBUG("Relogin failed: the login reply is not usable");
    } catch (const std::exception& e) {
      QOR_LOG_DEBUG("Relogin failed: {}", e.what());
    }
    repeat_first = false;
    if (wait) {
      wait_retry();
      session_.set_offline(true);
    }
  }
}

bool session_manager_impl::start_pinging(long long period_ms, std::uint64_t generation) {
  QOR_LOG_INFO("Ping every {}", period_ms);
  std::unique_ptr<schedule> old;
  {
    std::lock_guard<std::mutex> lock(pinger_mutex_);
    // Checked under the lock that stop_pinger takes after cancelling, so a superseded login
    // never leaves a pinger behind.
    if (superseded(generation)) return false;
    old = std::move(pinger_);
    pinger_ = scheduler_.every(period_ms, [this, generation] { ping(generation); });
  }
  retire(std::move(old));
  return true;
}

void session_manager_impl::ping(std::uint64_t generation) {
  if (session_.is_offline()) return;
  ping_thread_ = std::this_thread::get_id();
  {
    // Attached, so that logout and exit end a ping stuck in the reconnect attempts.
    attachment attached(*this, generation);
    QOR_LOG_INFO("Ping -->");
    try {
      api_.ping();
      QOR_LOG_INFO("    <-- Pong");
    } catch (const std::exception& e) {
      QOR_LOG_INFO("Ping failed failed: {}", e.what());
    }
  }
  ping_thread_ = std::thread::id();
}

void session_manager_impl::stop_pinger() {
  std::unique_ptr<schedule> old;
  {
    std::lock_guard<std::mutex> lock(pinger_mutex_);
    old = std::move(pinger_);
  }
  retire(std::move(old));
}

void session_manager_impl::retire(std::unique_ptr<schedule> old) {
  if (!old) return;
  if (ping_thread_.load() != std::this_thread::get_id()) {
    old.reset();  // Cancels and waits for a ping under way.
    return;
  }
  // A ping that logs out (a refused relogin) must not wait for itself: it stops the schedule
  // and leaves the wait for its end to a pool job.
  // The job must hold the only reference: were the schedule destroyed here, on its own thread,
  // it would not wait, and the manager could be destroyed before this ping returns.
  old->cancel();
  run_job([held = std::shared_ptr<schedule>(std::move(old))]() mutable { held.reset(); });
}

void session_manager_impl::set_session_header() {
  http_.set_injected_headers({{kSessionHeader, session_.get_id()}});
}

void session_manager_impl::cancel_requests() {
  cancel_.cancel();
  {
    std::lock_guard<std::mutex> lock(wait_mutex_);
    ++wake_generation_;
  }
  wake_.notify_all();
}

bool session_manager_impl::superseded(std::uint64_t generation) const {
  return cancel_.generation() != generation;
}

bool session_manager_impl::cancelled_here() {
  std::lock_guard<std::mutex> lock(wait_mutex_);
  return cancelled_here_locked();
}

bool session_manager_impl::cancelled_here_locked() {
  auto it = attached_.find(std::this_thread::get_id());
  return it != attached_.end() && superseded(it->second);
}

void session_manager_impl::wait_retry() {
  std::unique_lock<std::mutex> lock(wait_mutex_);
  const std::uint64_t start = wake_generation_;
  wake_.wait_for(lock, retry_wait_,
                 [this, start] { return wake_generation_ != start || cancelled_here_locked(); });
}

void session_manager_impl::publish(session_state state) {
  std::lock_guard<std::recursive_mutex> lock(publish_mutex_);
  state_.get_subscriber().on_next(state);
}

void session_manager_impl::run_job(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(jobs_mutex_);
    ++jobs_;
  }
  auto holder = std::make_shared<job_holder>(this, std::move(job));
  pool_.push([holder] { holder->job(); });
}

void session_manager_impl::job_ended() {
  std::lock_guard<std::mutex> lock(jobs_mutex_);
  if (--jobs_ == 0) jobs_done_.notify_all();
}

}  // namespace qor
