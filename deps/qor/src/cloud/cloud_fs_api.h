#ifndef QOR_CLOUD_CLOUD_FS_API_H_
#define QOR_CLOUD_CLOUD_FS_API_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cloud/c_file_type.h"
#include "cloud/cloud_file.h"
#include "cloud/device.h"
#include "cloud/log_record.h"

namespace qor {

// Receives each listed file with its category. It may take the pointer; whatever it leaves there
// is destroyed right after the call.
using on_file = std::function<void(std::unique_ptr<qor::cloud_file>&&, qor::c_FileType)>;
using cloud_file_map = std::unordered_map<std::string, std::unique_ptr<qor::cloud_file>>;
using cloud_files = std::vector<std::unique_ptr<qor::cloud_file>>;

// What one page of a paged listing held, for the caller that pages.
struct listing_page {
  // Rows in the reply, trashed ones included: paging ends on a page that holds none, not on one
  // whose rows were all skipped.
  uint64_t rows = 0;
  // An order-independent digest of the rows' cloud paths, trashed ones included: a service that
  // ignores the offset sends the same rows, and so the same digest, again.
  uint64_t digest = 0;
};

// The files stored in the cloud: listings, the change log, the devices and the file operations.
// Every operation is synchronous and returns its results through its arguments. Failures of the
// HTTP client pass through as they are (`qor::http_error`); every other failure is a
// std::logic_error. Vectors and deques given for results are appended to, never cleared.
class cloud_fs_api {
 public:
  virtual ~cloud_fs_api() = default;

  // Remove for good / move to the trash the cloud paths of the mapped files (not the keys).
  virtual void rm(cloud_file_map& files) = 0;
  virtual void move_to_trash(cloud_file_map& files) = 0;
  // Sends the whole vector in one request.
  virtual void move_to_trash(std::vector<std::string>& cloud_paths) = 0;
  virtual void mkdir(std::vector<std::string>& folders) = 0;
  virtual void mkdir(std::unordered_set<std::string>& folders) = 0;
  // Both overwrite an existing destination.
  virtual void mv(const std::string& src, const std::string& dst) = 0;
  virtual void cp(const std::string& src, const std::string& dst) = 0;

  // Live files changed at or after the Unix time `since` (0 for all).
  virtual void browse(const std::string& device, cloud_files& files, int64_t since) = 0;
  virtual void browse(cloud_files& files, int64_t since) = 0;
  virtual void browse(const std::string& device, on_file&& callback, int64_t since) = 0;
  virtual void browse(on_file&& callback, int64_t since) = 0;
  // One page of the listing.
  virtual listing_page browse(on_file&& callback, int64_t since, uint64_t limit,
                              uint64_t offset) = 0;
  virtual void browse_backup(cloud_files& files, const std::string& device,
                             const std::string& label) = 0;
  virtual void browse_backup(on_file&& callback, const std::string& device,
                             const std::string& label) = 0;
  virtual void browse_backup(on_file&& callback, const std::string& device,
                             const std::string& label, uint64_t limit, uint64_t offset) = 0;
  // Music, videos, photos and documents, each into its own vector.
  virtual void browse_backup(cloud_files& music, cloud_files& videos, cloud_files& photos,
                             cloud_files& documents, const std::string& device,
                             const std::string& label) = 0;
  // Refreshes the current user's quota only.
  virtual void no_browse() = 0;

  // The change log between two Unix times. Each record goes to the front of the deque, so the
  // records end up in the reverse of the service's order. Copies, moves and removals are queued;
  // a new or updated file sets `browse_required` (never cleared here).
  virtual void log(int64_t start, int64_t end, bool& browse_required, log_records& records) = 0;
  // Every entry, whatever its action, with its date.
  virtual void log(int64_t start, int64_t end, dated_log_records& records) = 0;
  // The account's devices; `device` is this computer's device name.
  virtual void list_devices(std::vector<qor::device>& devices, const std::string& device) = 0;

  // Makes each dst refer to the stored file of its src. Failed pairs are only logged.
  virtual void hard_link(std::vector<std::pair<std::string, std::string>>& pairs) = 0;
};

}  // namespace qor

#endif  // QOR_CLOUD_CLOUD_FS_API_H_
