#include "service/engine_stop.h"

#include <algorithm>

#include "log.h"
#include "service/backup_service.h"
#include "service/cache_service.h"
#include "service/cloud_io_service.h"
#include "service/sync_service.h"

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds Left(Clock::time_point deadline) {
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

// The waits common to both stops; `terminated` waits for the transfer workers' end instead of
// their rest.
bool WaitForEngine(EngineServices services, bool terminated, std::chrono::milliseconds patience) {
  const Clock::time_point deadline = Clock::now() + patience;
  bool stopped = true;
  if (!services.backup.WaitForScan(Left(deadline))) {
    QOR_LOG_ERROR("Backup scan did not end in time");
    stopped = false;
  }
  if (!services.sync.WaitForPendingWork(Left(deadline))) {
    QOR_LOG_ERROR("Sync work did not end in time");
    stopped = false;
  }
  const bool transfers = terminated ? services.io.WaitTerminated(Left(deadline))
                                    : services.io.WaitIdle(Left(deadline));
  if (!transfers) {
    QOR_LOG_ERROR("Transfer workers did not stop in time");
    stopped = false;
  }
  if (!services.cache.WaitIdle(Left(deadline))) {
    QOR_LOG_ERROR("Cache refresh did not end in time");
    stopped = false;
  }
  return stopped;
}

}  // namespace

void StopEngine(EngineServices services) {
  services.sync.Stop();
  services.io.Interrupt();
  services.backup.CancelOngoingBackup();
  // A scan that committed before the cancel may have turned watching back on.
  services.sync.Stop();
  // A refresh would otherwise hold the connection through its listing.
  services.cache.Reset();
}

bool WaitForEngineStop(EngineServices services, std::chrono::milliseconds patience) {
  return WaitForEngine(services, false, patience);
}

bool TerminateEngine(EngineServices services, std::chrono::milliseconds patience) {
  services.backup.CancelOngoingBackup();
  services.sync.Stop();
  services.cache.Reset();
  services.io.Terminate();
  return WaitForEngine(services, true, patience);
}
