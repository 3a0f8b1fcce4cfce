#ifndef UI_FRAMES_UPDATE_UPDATE_PRESENTER_H_
#define UI_FRAMES_UPDATE_UPDATE_PRESENTER_H_

#include <wx/string.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "http_cancel_flag.h"
#include "path.h"
#include "rx/rx.h"
#include "ui/frames/update/presenter.h"
#include "ui/frames/update/view.h"

class Session;
class ZipExtractor;

namespace qor {
class fs;
class http;
class thread_pool;
class update_package;
class updater;
}  // namespace qor

// Each attempt downloads the package on a pool worker into a private folder of its own (see
// qor::update_package), then checks, unpacks and installs it on the GUI thread from that
// folder only. A failed transfer is tried again after the retry delay, without limit, until it
// succeeds or the update is cancelled; a cancel also ends a retry that is still waiting.
class UpdatePresenter : public update::Presenter {
 public:
  struct Options {
    std::chrono::milliseconds retry_delay{std::chrono::seconds(5)};
    // Where the attempt folders are made; empty: the temporary folder.
    qor::path work_root;
    // The program the installer replaces; empty: the running executable.
    qor::path app_path;
  };

  UpdatePresenter(Session& session, qor::http& http, qor::fs& fs, qor::thread_pool& pool,
                  qor::updater& updater, ZipExtractor& extractor);
  UpdatePresenter(Session& session, qor::http& http, qor::fs& fs, qor::thread_pool& pool,
                  qor::updater& updater, ZipExtractor& extractor, Options options);
  // Cancels and waits for the running attempt; steps still queued for the GUI thread then do
  // nothing.
  ~UpdatePresenter() override;
  UpdatePresenter(const UpdatePresenter&) = delete;
  UpdatePresenter& operator=(const UpdatePresenter&) = delete;

  void SetView(update::View* view) override;
  bool IsForcedUpdate() override;
  void StartUpdate() override;
  void CancelUpdate() override;

  // Waits until no attempt is downloading or waiting to retry; false when `timeout` passed
  // first.
  bool WaitForDownloads(std::chrono::milliseconds timeout);

 private:
  // GUI thread: starts an attempt for the address announced now.
  void Launch(uint64_t generation);
  // Pool worker.
  void Download(const std::string& url, uint64_t generation);
  // Sleeps the retry delay; false when the update was cancelled meanwhile.
  bool WaitToRetry(uint64_t generation);
  void TaskEnded();
  // GUI thread.
  void Complete(const std::shared_ptr<qor::update_package>& package);
  bool Install(qor::update_package& package);
  void ShowError(const wxString& message);
  // Runs `step` on the GUI thread unless the presenter has gone by then.
  void Post(std::function<void()> step);
  qor::path AppPath() const;

  Session& session_;
  qor::http& http_;
  qor::fs& fs_;
  qor::thread_pool& pool_;
  update::View* view_ = nullptr;
  rx::subjects::subject<std::pair<long long, long long>> progress_;
  qor::updater& updater_;
  ZipExtractor& extractor_;
  qor::http_cancel_flag cancel_;
  Options options_;

  // GUI thread: a transfer runs whose progress the view should see.
  bool downloading_ = false;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  rx::composite_subscription progress_subscription_;

  // Wakes a waiting retry on cancel, and counts the attempts still running.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  int tasks_ = 0;
};

#endif  // UI_FRAMES_UPDATE_UPDATE_PRESENTER_H_
