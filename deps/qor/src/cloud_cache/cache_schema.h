#ifndef QOR_CACHE_SCHEMA_H_
#define QOR_CACHE_SCHEMA_H_

#include "cloud_cache/file_key_cache.h"

namespace qor {

class sqlitedb;

// The per-user cache database: the cloud tree (`Dir`, `DirEntry` with the restore marks), which
// persists from run to run, and the five transfer tables, which live for one login. Together
// with the file-key table that the `key` column of `DirEntry` indexes.
//
// Foreign keys must be on (the connection does this): deleting a `Dir` row removes its
// sub-folders and their files, and deleting a `DirEntry` row removes its queue rows.
//
// The schema operations ignore the statements' results: creating a table that exists or
// dropping one that is missing only fails that one statement, and the rest still run.
class cache : public file_key_cache {
 public:
  cache() = default;

  // `Dir`, `DirEntry` and their parent indexes.
  void init_userdb(qor::sqlitedb& db);
  // `UploadHistory`, `DownloadHistory`, `UploadQueue`, `DownloadQueue`, `DeleteQueue`.
  void init_transfer_queuedb(qor::sqlitedb& db);
  // Drops the five transfer tables.
  void drop_transfer_queuedb(qor::sqlitedb& db);
};

}  // namespace qor

#endif  // QOR_CACHE_SCHEMA_H_
