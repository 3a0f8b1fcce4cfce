// What the transfer-queue window costs the GUI thread while the transfer service reports at a
// rate far above any real one: a feeding thread publishes upload status records (a file
// started, the queue's size changed) and upload and scan progress, each at RATE a second, for
// SECONDS, into the real presenter with its window shown. Run once with a short queue and once
// with a long one: the GUI thread's share of a core and the memory must not grow with the
// queue. Needs a display:
//
//   xvfb-run -a build/bench/transfer_queue_bench [RATE] [SECONDS] [QUEUE]
//   (defaults 10000, 10, 100000; the short queue is 1000)

#include <sys/resource.h>
#include <time.h>
#include <wx/evtloop.h>
#include <wx/timer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "frames/transfer_service_rig.h"
#include "testing/gui/gui_environment.h"
#include "testing/gui/pump.h"
#include "ui/frames/transfer_queue/transfer_queue_frame.h"
#include "ui/frames/transfer_queue/transfer_queue_presenter.h"

namespace {

using clock_type = std::chrono::steady_clock;

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

long rss_kib() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
  }
  std::fclose(status);
  return kib;
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Publishes `rate` status records and `rate` progress pairs of each kind a second, in batches
// every millisecond, until stopped.
void feed(frames_testing::transfer_service_rig& engine, unsigned rate, uint64_t queued,
          const std::atomic<bool>& stop) {
  const auto period = std::chrono::milliseconds(1);
  const unsigned per_tick = rate / 1000 == 0 ? 1 : rate / 1000;
  auto next = clock_type::now();
  uint64_t n = 0;
  const int64_t total = int64_t{20} << 20;
  while (!stop.load()) {
    for (unsigned i = 0; i < per_tick; ++i, ++n) {
      const uint64_t left = queued - n % queued;
      if (n % 2 == 0) {
        engine.io->upload_status.get_subscriber().on_next(
            IOStatus{FileUploadStarted, left, L"img" + std::to_wstring(n) + L".jpg"});
      } else {
        engine.io->upload_status.get_subscriber().on_next(IOStatus{QueueSizeChanged, left, L""});
      }
      engine.io->upload_progress.get_subscriber().on_next(
          {static_cast<int64_t>(n * 65536 % total), total});
      engine.backup->scan_progress.get_subscriber().on_next(
          {L"scan" + std::to_wstring(n) + L".jpg", n});
    }
    next += period;
    std::this_thread::sleep_until(next);
  }
}

struct Figures {
  double gui_share = 0;  // of one core, over the whole run
  double worst_second = 0;
  double drain_seconds = 0;
  long rss_before_kib = 0;
  long rss_after_kib = 0;
};

Figures run(unsigned rate, int seconds, unsigned queued) {
  frames_testing::transfer_service_rig engine;
  engine.queue_uploads(queued);
  for (int i = 0; i < 1000; ++i) engine.history.insert_upload("done" + std::to_string(i), 4096, "");
  auto* frame = new TransferQueueFrame(*engine.presenter);
  engine.presenter->SetView(frame);
  frame->Show();
  testing_support::pump_until([frame] { return frame->IsShownOnScreen(); });
  engine.io->NotifyUploadQueue();
  testing_support::pump_for(std::chrono::milliseconds(500));

  Figures figures;
  figures.rss_before_kib = rss_kib();
  std::atomic<bool> stop{false};
  std::thread feeder([&] { feed(engine, rate, queued, stop); });
  // The program's own main loop, which sends idle events only when its queue runs dry.
  wxGUIEventLoop loop;
  wxTimer seconds_timer;
  int elapsed = 0;
  double second_start = thread_cpu_seconds();
  seconds_timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    const double now = thread_cpu_seconds();
    figures.worst_second = std::max(figures.worst_second, now - second_start);
    second_start = now;
    if (++elapsed == seconds) loop.Exit();
  });
  const double cpu_start = thread_cpu_seconds();
  const auto start = clock_type::now();
  seconds_timer.Start(1000);
  loop.Run();
  seconds_timer.Stop();
  stop = true;
  feeder.join();
  const double wall = std::chrono::duration<double>(clock_type::now() - start).count();
  figures.gui_share = (thread_cpu_seconds() - cpu_start) / wall;
  // What was still queued for the GUI thread when the feeding stopped.
  const auto drain_start = clock_type::now();
  testing_support::pump_pending();
  figures.drain_seconds = std::chrono::duration<double>(clock_type::now() - drain_start).count();
  figures.rss_after_kib = rss_kib();

  engine.presenter->SetView(nullptr);
  frame->Destroy();
  testing_support::pump_pending();
  return figures;
}

void print(const char* label, unsigned queued, const Figures& f) {
  std::printf(
      "%-6s queue %7u: GUI thread %5.1f%% of a core (worst second %5.1f%%), backlog drained in "
      "%.3f s, RSS %ld -> %ld KiB\n",
      label, queued, f.gui_share * 100, f.worst_second * 100, f.drain_seconds, f.rss_before_kib,
      f.rss_after_kib);
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned rate = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 10000;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
  const unsigned queued = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 100000;
  testing_support::gui_environment environment;
  environment.SetUp();
  std::printf("%u status records, %u upload progress pairs and %u scan items a second, %d s\n",
              rate, rate, rate, seconds);
  const Figures short_queue = run(rate, seconds, 1000);
  print("short", 1000, short_queue);
  const Figures long_queue = run(rate, seconds, queued);
  print("long", queued, long_queue);
  std::printf("peak RSS %ld KiB\n", peak_rss_kib());
  environment.TearDown();
  return 0;
}
