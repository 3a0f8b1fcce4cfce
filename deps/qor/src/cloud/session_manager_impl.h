#ifndef QOR_CLOUD_SESSION_MANAGER_IMPL_H_
#define QOR_CLOUD_SESSION_MANAGER_IMPL_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "cloud/session_manager.h"
#include "http.h"
#include "http_cancel_flag.h"
#include "schedule.h"
#include "timed_lock.h"

namespace qor {

class scheduler;
class session;
class session_api;
class thread_pool;

// The one session manager. It is the HTTP client's interceptor from construction on, so it
// must outlive every request of that client. Its destructor cancels its own requests and waits
// for its pool jobs and the pinger, so it must also be destroyed before the pool stops.
class session_manager_impl : public session_manager {
 public:
  static constexpr std::chrono::milliseconds kDefaultRetryWait{5000};
  static constexpr long long kDefaultPingPeriodMs = 900000;
  // How long a logout waits for the service's logout call; the user is logged out locally at
  // once either way.
  static constexpr std::chrono::milliseconds kLogoutBound{2000};

  // `retry_wait` is the pause between login attempts, reconnect attempts and relogins;
  // `ping_period_ms` the keep-alive period.
  session_manager_impl(qor::session& session, qor::session_api& api, qor::http& http,
                       qor::thread_pool& pool, qor::scheduler& scheduler, int app_version,
                       bool backup, std::chrono::milliseconds retry_wait = kDefaultRetryWait,
                       long long ping_period_ms = kDefaultPingPeriodMs);
  ~session_manager_impl() override;
  session_manager_impl(const session_manager_impl&) = delete;
  session_manager_impl& operator=(const session_manager_impl&) = delete;

  void login(const std::string& user, const std::string& password,
             const std::function<void(std::exception_ptr)>& on_error,
             const std::function<void()>& on_done) override;
  void logout() override;
  void silent_logout() override;
  void terminate_requests() override;
  rx::subjects::subject<session_state>& on_state_change() override { return state_; }

 private:
  class attachment;
  struct job_holder;

  void login_job(const std::string& user, const std::string& password,
                 const std::function<void(std::exception_ptr)>& on_error,
                 const std::function<void()>& on_done, std::uint64_t generation);
  void logout_job(std::uint64_t generation);
  // Runs `call` on this thread, which is attached to the cancel set, and cancels its request
  // once kLogoutBound has passed.
  void bounded(const std::function<void()>& call);
  void intercept(http_response* response, int result, const http_repeat& repeat);
  // Repeats the request until the service answers; the request operation then returns the
  // reply that is current.
  void reconnect(http_response* response, const http_repeat& repeat, const std::string& sent_id);
  // `sent_id` is the session id the expired request went out with.
  void on_relogin(const http_repeat& repeat, const std::string& sent_id);
  // True when the relogin was refused, so that the caller logs out outside the relogin lock.
  bool relogin_locked(const http_repeat& repeat, const std::string& sent_id);
  // False, and no pinger, when the login of `generation` was superseded meanwhile.
  bool start_pinging(long long period_ms, std::uint64_t generation);
  void ping(std::uint64_t generation);
  void stop_pinger();
  // Destroys a stopped schedule, on a pool job when called from inside its own ping.
  void retire(std::unique_ptr<schedule> old);
  void set_session_header();

  // Cancels the manager's requests and wakes every retry wait, so that cancelled work stops
  // at once instead of after its pause.
  void cancel_requests();
  // True when a login, logout or terminate_requests came after the job of `generation`.
  bool superseded(std::uint64_t generation) const;
  // True on a thread attached to the cancel set whose job has been cancelled.
  bool cancelled_here();
  bool cancelled_here_locked();
  void wait_retry();
  void publish(session_state state);
  // Runs `job` on the pool; the destructor waits for it, run or dropped.
  void run_job(std::function<void()> job);
  void job_ended();

  qor::session& session_;
  qor::session_api& api_;
  qor::http& http_;
  qor::thread_pool& pool_;
  qor::scheduler& scheduler_;
  const int app_version_;
  const bool backup_;
  const std::chrono::milliseconds retry_wait_;
  const long long ping_period_ms_;

  rx::subjects::subject<session_state> state_;
  // Subscribers see one state at a time; recursive so that a subscriber may cause another.
  std::recursive_mutex publish_mutex_;

  http_cancel_flag cancel_;

  std::mutex pinger_mutex_;
  std::unique_ptr<schedule> pinger_;
  // The worker running a ping right now, so that stopping from inside it does not wait for
  // itself.
  std::atomic<std::thread::id> ping_thread_{};

  // Serialises relogins: threads that meet an expired session together log in once. Timed, so
  // that a cancelled job of the manager stops waiting for it.
  timed_lock relogin_mutex_;
  // Guarded by relogin_mutex_: the id whose relogin was refused; requests sent with it wait for
  // the logout rather than trying again.
  std::string refused_id_;
  // Guarded by relogin_mutex_: when the last relogin of this manager succeeded.
  bool relogged_ = false;
  std::chrono::steady_clock::time_point last_relogin_;

  std::mutex wait_mutex_;
  std::condition_variable wake_;
  // Guarded by wait_mutex_.
  std::uint64_t wake_generation_ = 0;
  // Guarded by wait_mutex_: the threads attached to the cancel set, each with the cancel
  // generation of its job.
  std::map<std::thread::id, std::uint64_t> attached_;

  std::mutex jobs_mutex_;
  std::condition_variable jobs_done_;
  int jobs_ = 0;
};

}  // namespace qor

#endif  // QOR_CLOUD_SESSION_MANAGER_IMPL_H_
