#ifndef QOR_QUEUE_MAPPER_H_
#define QOR_QUEUE_MAPPER_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "path.h"

namespace qor {

class cache;
class sqlitedb;
struct cloud_file;

// The transfer queues of the cache database: `UploadQueue` (local paths), `DownloadQueue` and
// `DeleteQueue` (both `DirEntry` ids, so a cloud file must be cached to be queued).
//
// The sync service, the backup scan, both transfer workers and the transfer-queue window use one
// mapper on one connection from their own threads. Every operation holds the connection's lock
// for its whole run, and every change made of several statements runs in a transaction of its
// own, which becomes part of the caller's transaction when the caller has one open on this
// thread. Nothing throws: failures are logged at debug level with the connection's error text.
//
// The lengths of the upload and download queues are kept in atomic counters that are read
// without a query. The download count is re-read from the table whenever it reads 0 and
// whenever a pop finds the queue empty, because deleting a cached file also deletes its
// download queue rows behind the counter's back. The upload count is re-read likewise when a
// pop finds the queue empty.
//
// Folder prefixes match literally: a folder "my_docs" never takes "myXdocs/..." along, "docs"
// never takes "docs2/...", and letters must match in case.
//
// Delete batches. `fetch_to_delete_batch` removes the files' `DeleteQueue` and `DirEntry` rows
// before the caller moves the files to the cloud's trash. The upload worker therefore runs each
// batch inside a `sql_transaction` of its own on this mapper's connection:
//
//   sql_transaction batch(db);
//   queue.fetch_to_delete_batch(paths, 10000);
//   try { api.move_to_trash(paths); batch.commit(); }
//   catch (const qor::http_error& e) { e.code == 42 ? batch.commit() : batch.rollback(); }
//   catch (const std::exception&) { batch.rollback(); }
//
// A failed request rolls back, so the batch's queue rows and cached files come back for a later
// pass; only a quiet stop (code 42, an interrupt that empties the queues anyway) keeps the
// removal. After a rollback the delete queue is still not empty: end the pass instead of
// retrying at once, or a batch the service keeps refusing would loop without pause. The
// transaction holds the connection's lock through the request, so whoever interrupts the worker
// must cancel its request before using the connection, or it waits for the request to end.
class queue_mapper {
 public:
  queue_mapper(qor::sqlitedb& db, qor::cache& keys);
  queue_mapper(const queue_mapper&) = delete;
  queue_mapper& operator=(const queue_mapper&) = delete;

  // Upload queue, in the order the paths were added. Adding a path that is already queued
  // fails on the table's UNIQUE constraint and changes nothing.
  void add_to_upload_queue(const qor::path& path, unsigned int attempts);
  // The oldest entry, removed from the queue; both out-parameters stay as they were when the
  // queue is empty.
  void pop_upload_queue(qor::path& path, unsigned int& attempts);
  uint64_t get_upload_queue_count();
  // The path of the i-th entry in queue order, from 0; unchanged when there is none.
  void get_upload_queue_item(uint64_t i, std::string& path);
  void clear_upload_queue();
  // Removes every queued path below the local folder `folder`.
  void clear_upload_queue_for_folder(const std::string& folder);

  // Download queue, filled by the entry mapper when a restore starts.
  uint64_t get_download_queue_count();
  // Cloud path and size of the i-th queued file; unchanged when there is none.
  void get_download_queue_item(uint64_t i, std::string& path, uint64_t& size);
  // The oldest queued file's id; every queue row of that file goes. False when empty.
  bool pop_download_queue(uint64_t& id);
  void clear_download_queue();

  // Delete queue. Paths are cloud paths; files that are not cached are not queued.
  void add_to_delete_queue(const qor::path& cloud_path);
  // Queues every cached file anywhere below the cloud folder `cloud_folder`.
  void add_folder_to_delete_queue(const std::string& cloud_folder);
  void remove_from_delete_queue(const qor::cloud_file& file);
  // 0 when it cannot count.
  uint64_t get_delete_queue_count();
  // Appends the cloud paths of up to `n` queued rows (each file once) and removes those files'
  // queue rows and cached `DirEntry` rows; see the class comment for the caller's transaction.
  void fetch_to_delete_batch(std::vector<std::string>& paths, int n);
  void clear_delete_queue();

 private:
  void decrement(std::atomic<uint64_t>& count);
  // The rows of the table, or `fallback` when they cannot be counted.
  uint64_t count_rows(const char* sql, uint64_t fallback);

  qor::sqlitedb& db_;
  qor::cache& keys_;
  std::atomic<uint64_t> download_count_{0};
  std::atomic<uint64_t> upload_count_{0};
};

}  // namespace qor

#endif  // QOR_QUEUE_MAPPER_H_
