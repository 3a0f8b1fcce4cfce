#ifndef QOR_ENGINE_STOP_H_
#define QOR_ENGINE_STOP_H_

#include <chrono>

class BackupService;
class CacheService;
class CloudIOService;
class SyncService;

// Stopping the backup engine before the connection its services share is closed or its
// transfer tables dropped. Telling a service to stop only sets flags, so a stop is followed by
// a wait, bounded by `patience`, until the work in flight has ended: the scan, the queue work of
// the folder watchers, both transfer workers and the cache refresh. A wait that runs out is
// logged at error level and the stop goes on.
struct EngineServices {
  BackupService& backup;
  SyncService& sync;
  CloudIOService& io;
  CacheService& cache;
};

// After a logout, on any thread: stops watching, interrupts the transfers, cancels the backup
// run and the cache refresh. Returns at once; WaitForEngineStop then waits for the work in
// flight.
void StopEngine(EngineServices services);
// Waits until the scan has finished, the watchers' queue work is done, both transfer workers
// rest and no cache refresh runs. Not from a session-state handler: a worker may need to
// publish a state before it can rest. False when a wait ran out.
bool WaitForEngineStop(EngineServices services, std::chrono::milliseconds patience);

// At exit, after the session's requests have been stopped: cancels the backup run, stops
// watching, resets the cache service and terminates the transfer workers, then waits until the
// workers have ended. False when a wait ran out.
bool TerminateEngine(EngineServices services, std::chrono::milliseconds patience);

#endif  // QOR_ENGINE_STOP_H_
