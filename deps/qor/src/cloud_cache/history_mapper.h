#ifndef QOR_HISTORY_MAPPER_H_
#define QOR_HISTORY_MAPPER_H_

#include <atomic>
#include <cstdint>
#include <string>

namespace qor {

class sqlitedb;

// The finished transfers in `UploadHistory` and `DownloadHistory`: one row per file with its
// name, size, time of recording and an error text that is empty for a success.
//
// Row ids come from the mapper, from 0 up, so id order is time order. Each insert first drops
// the rows more than 1000 ids below the new one, so a history holds at most 1001 rows. A clear
// starts the ids at 0 again.
//
// The workers insert from their threads while the transfer-queue window counts, reads and
// clears from the GUI thread, all on one connection. Every insert and clear is one transaction
// that holds the connection's lock, so a reader sees a history before or after both the trim
// and the insert, and a clear never meets an insert halfway. Nothing throws: failures are
// logged, a failed read leaves its out-parameters alone and a failed count reads 0.
class io_history_mapper {
 public:
  explicit io_history_mapper(qor::sqlitedb& db);
  io_history_mapper(const io_history_mapper&) = delete;
  io_history_mapper& operator=(const io_history_mapper&) = delete;

  void insert_upload(const std::string& name, uint64_t size, const std::string& error_msg);
  uint64_t get_upload_count();
  // The i-th row in id order, 0 being the oldest kept.
  void get_upload(uint64_t i, std::string& name, uint64_t& size, std::string& error_msg);
  void clear_uploads();

  void insert_download(const std::string& name, uint64_t size, const std::string& error_msg);
  uint64_t get_download_count();
  void get_download(uint64_t i, std::string& name, uint64_t& size, std::string& error_msg);
  void clear_downloads();

 private:
  qor::sqlitedb& db_;
  std::atomic<uint64_t> next_upload_id_{0};
  std::atomic<uint64_t> next_download_id_{0};
};

}  // namespace qor

#endif  // QOR_HISTORY_MAPPER_H_
