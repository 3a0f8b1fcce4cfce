/*
 * Carries an update from download to installation, between a pool worker and the GUI thread.
 * Launch queues Download, whose progress passes through a sampled stream and whose outcome is
 * posted back, so that Complete can check the digest and call Install. A failed transfer sleeps in
 * WaitToRetry and is launched again. The generation taken in StartUpdate is handed on to each
 * retry, so one cancel outdates the whole chain. The mutex guards the task count and the stopping
 * flag.
 */
#include "ui/frames/update/update_presenter.h"

#include <wx/intl.h>
#include <wx/stdpaths.h>

#include <exception>
#include <utility>

#include "cloud/update_package.h"
#include "cloud/updater.h"
#include "core/session/app_session.h"
#include "fs.h"
#include "http.h"
#include "http_error.h"
#include "log.h"
#include "platform_paths.h"
#include "string_utils.h"
#include "thread_pool.h"
#include "ui/frames/update/zip_extractor.h"
#include "ui/main_thread.h"

namespace {

constexpr int kCancelled = 42;
constexpr auto kProgressPeriod = std::chrono::milliseconds(100);

wxString GeneralError() {
  return wxGetTranslation("An error occurred while updating the application.");
}

}  // namespace

UpdatePresenter::UpdatePresenter(Session& session, qor::http& http, qor::fs& fs,
                                 qor::thread_pool& pool, qor::updater& updater,
                                 ZipExtractor& extractor)
    : UpdatePresenter(session, http, fs, pool, updater, extractor, Options()) {}

UpdatePresenter::UpdatePresenter(Session& session, qor::http& http, qor::fs& fs,
                                 qor::thread_pool& pool, qor::updater& updater,
                                 ZipExtractor& extractor, Options options)
    : session_(session),
      http_(http),
      fs_(fs),
      pool_(pool),
      updater_(updater),
      extractor_(extractor),
      cancel_(http, false),
      options_(std::move(options)) {
  // The sampler's thread touches nothing of the presenter: it only posts.
  std::weak_ptr<int> alive = alive_;
  // Sampling passes on the latest value of each period: of twenty reports within 100 ms, one
  // reaches the GUI thread.
  progress_subscription_ = progress_.get_observable()
                               .subscribe_on(rx::observe_on_new_thread())
                               .sample_with_time(kProgressPeriod, rx::observe_on_new_thread())
                               .subscribe([this, alive](const std::pair<long long, long long>& p) {
                                 dispatch_async_main([this, alive, p] {
                                   // The alive test must come first, because the other two read
                                   // members through this. downloading_ drops a sample that was
                                   // queued before the transfer ended but runs after it.
                                   if (alive.expired() || !downloading_ || view_ == nullptr) return;
                                   view_->OnDownloadUpdate(static_cast<uint64_t>(p.first),
                                                           static_cast<uint64_t>(p.second));
                                 });
                               });
}

UpdatePresenter::~UpdatePresenter() {
  progress_subscription_.unsubscribe();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Makes Launch refuse new attempts and ends a retry's sleep, while the cancel below outdates
    // the generation of a running transfer. The wait then lets the worker finish with the members
    // it uses.
    stopping_ = true;
    cancel_.cancel();
    changed_.notify_all();
    if (!changed_.wait_for(lock, std::chrono::seconds(30), [this] { return tasks_ == 0; })) {
      QOR_LOG_ERROR("An update download is still running while its presenter goes");
    }
  }
}

void UpdatePresenter::SetView(update::View* view) {
  QOR_LOG_DEBUG("View is {}", view != nullptr ? "valid" : "nullptr");
  view_ = view;
}

bool UpdatePresenter::IsForcedUpdate() { return session_.is_force_update(); }

void UpdatePresenter::StartUpdate() { Launch(cancel_.generation()); }

void UpdatePresenter::CancelUpdate() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Done under the mutex so that it cannot fall between a retry's test and its sleep; the
  // notification would be lost there and the retry would sleep its full delay.
  cancel_.cancel();
  changed_.notify_all();
}

bool UpdatePresenter::WaitForDownloads(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return tasks_ == 0; });
}

void UpdatePresenter::Launch(uint64_t generation) {
  // Read here: a session refresh on another thread may replace the address.
  const std::string url = session_.get_version_from();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    // Counted before the push, so an attempt still waiting for a worker is waited for too.
    ++tasks_;
  }
  downloading_ = true;
  pool_.push([this, url, generation] {
    // Download posts its follow-up before the task is counted as ended. The count can therefore be
    // 0 while a Complete or a relaunch is still queued; the alive test in Post covers those steps.
    Download(url, generation);
    TaskEnded();
  });
}

void UpdatePresenter::TaskEnded() {
  // Notified under the lock: once the count is seen, the destructor may free the variable.
  std::lock_guard<std::mutex> lock(mutex_);
  --tasks_;
  changed_.notify_all();
}

void UpdatePresenter::Download(const std::string& url, uint64_t generation) {
  // Cancelled while it waited for a worker.
  if (cancel_.generation() != generation) return;
  try {
    const std::string name = qor::update_package::file_name_for(url);
    if (name.empty() || !qor::update_package::is_allowed_url(url)) {
      // Lands in the std::exception handler below, so a refused address shows the general error
      // and is not retried.
      throw std::runtime_error("Refusing the update package's address");
    }
    // Shared because the posted step must keep the package after this function returns, and
    // std::function needs a copyable closure.
    auto package = std::make_shared<qor::update_package>(
        fs_, options_.work_root.str().empty() ? qor::get_temp_path() : options_.work_root, name);
    QOR_LOG_INFO("Downloading update file at \"{}\"", package->file().str());
    {
      qor::http_cancel_attachment attached(cancel_, generation);
      package->download(http_, url, [this](long long total, long long done, long long, long long) {
        // Before the reply's headers nothing is known yet, not even whether a length comes.
        if (done == 0 && total == 0) return;
        // The callback receives the total first; the pair holds done first, which is how the
        // subscriber reads it.
        progress_.get_subscriber().on_next(std::make_pair(done, total));
      });
    }
    Post([this, package] { Complete(package); });
  } catch (const qor::http_error& e) {
    QOR_LOG_INFO("Failed with error {}", e.what());
    // A cancelled transfer ends without a message. Other HTTP errors sleep here, on the pool
    // worker, before the next attempt.
    if (e.get_code() == kCancelled || !WaitToRetry(generation)) return;
    Post([this, generation] {
      // Tested again because a cancel can arrive between the end of the wait and this step.
      // Relaunching on the GUI thread keeps downloading_ on one thread.
      if (cancel_.generation() == generation) Launch(generation);
    });
  } catch (const std::exception& e) {
    QOR_LOG_INFO("Failed with error {}", e.what());
    Post([this] { ShowError(GeneralError()); });
  }
}

bool UpdatePresenter::WaitToRetry(uint64_t generation) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto cancelled = [this, generation] {
    return stopping_ || cancel_.generation() != generation;
  };
  // Releases the mutex while sleeping, so a cancel can take it. A wake-up without a cancel goes
  // back to sleep for the rest of the delay.
  changed_.wait_for(lock, options_.retry_delay, cancelled);
  return !cancelled();
}

void UpdatePresenter::Complete(const std::shared_ptr<qor::update_package>& package) {
  downloading_ = false;
  // A package that arrives after the dialog has detached is not installed.
  if (view_ == nullptr) return;
  view_->OnDownloadComplete();
  const std::string actual = package->digest();
  const std::string expected = session_.get_updater_sha512();
  if (!qor::update_package::digest_matches(actual, expected)) {
    QOR_LOG_INFO("Updater SHA is invalid!\nActual:  {}\nCorrect: {}", actual, expected);
    package->discard();
    ShowError(wxGetTranslation("Error. Updater checksum doesnt match."));
    return;
  }
  const std::string name = package->file().get_name_u8();
  if (!qor::ends_with(name, ".exe") && !qor::ends_with(name, ".zip")) return;
  if (!Install(*package)) {
    package->discard();
    ShowError(GeneralError());
    return;
  }
  package->keep();
  if (qor::ends_with(name, ".zip") && view_ != nullptr) view_->OnUpdateComplete();
}

bool UpdatePresenter::Install(qor::update_package& package) {
  if (qor::ends_with(package.file().get_name_u8(), ".exe")) {
    QOR_LOG_INFO("Update with exe file {}", package.file().str());
    return updater_.update_with_exe(fs_, package.file());
  }
  QOR_LOG_INFO("Update with ZIP file");
  const qor::path unpacked = package.unpack_folder();
  // The installer step runs only when extraction reported success.
  return extractor_.Extract(fs_, package.file(), unpacked) &&
         updater_.update_with_zip(fs_, unpacked, AppPath());
}

void UpdatePresenter::ShowError(const wxString& message) {
  downloading_ = false;
  // UpdateFrame detaches itself while handling this call, so view_ may be null afterwards.
  if (view_ != nullptr) view_->OnShowError(message);
}

void UpdatePresenter::Post(std::function<void()> step) {
  std::weak_ptr<int> alive = alive_;
  dispatch_async_main([alive, step = std::move(step)] {
    if (!alive.expired()) step();
  });
}

qor::path UpdatePresenter::AppPath() const {
  if (!options_.app_path.str().empty()) return options_.app_path;
  return qor::path(wxStandardPaths::Get().GetExecutablePath().utf8_string());
}
