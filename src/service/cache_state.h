#ifndef QOR_CACHE_STATE_H_
#define QOR_CACHE_STATE_H_

// The values on `CacheService::state`. The refresh job emits the first two; the backup scan,
// which runs inside the emission of `CacheReady`, emits the other two.
enum CacheState : int {
  CacheRefreshing = 0,
  CacheReady = 1,
  BackupScanning = 2,
  BackupScanDone = 3,
};

#endif  // QOR_CACHE_STATE_H_
