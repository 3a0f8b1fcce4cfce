#ifndef QOR_CLOUD_SCAN_API_H_
#define QOR_CLOUD_SCAN_API_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cloud/c_log_actions.h"
#include "cloud/cloud_file.h"
#include "cloud/task.h"
#include "path.h"

namespace qor {

class fs;

// Sorts lists of cloud records into what to upload, what is missing and what the change log
// added, removed, moved, copied or lets link. Input lists are consumed (moved out and emptied);
// outputs are appended to, never cleared. Records are matched by the text of their cloud paths.
class scan_api : public task {
 public:
  using files = std::vector<std::unique_ptr<cloud_file>>;
  // (action, Unix date, item, destination), as the dated change log delivers them.
  using log_entries = std::deque<std::tuple<c_LogActions, uint64_t, std::string, std::string>>;
  using path_set = std::unordered_set<path>;
  // New path -> the path the file came from.
  using path_map = std::unordered_map<path, path>;
  using link_pairs = std::vector<std::pair<std::string, std::string>>;

  virtual ~scan_api() = default;

  // Changed by size or a later local modification time.
  virtual void scan_for_local_changes(files& local, files& cloud, files& to_upload,
                                      files& missing) = 0;
  // Changed by size or by the local file's MD5.
  virtual void scan_for_local_changes(fs& fs, files& local, files& cloud, files& to_upload,
                                      files& missing) = 0;
  // Replays `entries` from front to back against the cached records.
  virtual void scan_for_cloud_changes(files& cached, log_entries& entries, path_set& added,
                                      path_set& removed, path_map& moved, path_map& copied) = 0;
  // Matches new files to a previous backup by the cloud path after its third '/'. Unchanged
  // files become (previous path, new path) links instead of uploads.
  virtual void scan_with_previous_backup(files& new_files, files& previous, files& to_upload,
                                         link_pairs& links, uint64_t& linked_bytes) = 0;
  virtual void scan_with_previous_backup(fs& fs, files& new_files, files& previous,
                                         files& to_upload, link_pairs& links,
                                         uint64_t& linked_bytes) = 0;
};

}  // namespace qor

#endif  // QOR_CLOUD_SCAN_API_H_
