/*
 * Declares the implementation of the scan interface.
 */
#ifndef QOR_CLOUD_SCAN_API_IMPL_H_
#define QOR_CLOUD_SCAN_API_IMPL_H_

#include <cstdint>

#include "cloud/scan_api.h"

namespace qor {

// Holds no data of its own: each scan works on the lists passed in, and the local and backup scans
// also use the inherited `stop`.
class scan_api_impl : public scan_api {
 public:
  void scan_for_local_changes(files& local, files& cloud, files& to_upload,
                              files& missing) override;
  // The overloads with `fs` read local files of equal size to hash them, so they cost more than
  // those that compare times.
  void scan_for_local_changes(fs& fs, files& local, files& cloud, files& to_upload,
                              files& missing) override;
  void scan_for_cloud_changes(files& cached, log_entries& entries, path_set& added,
                              path_set& removed, path_map& moved, path_map& copied) override;
  void scan_with_previous_backup(files& new_files, files& previous, files& to_upload,
                                 link_pairs& links, uint64_t& linked_bytes) override;
  void scan_with_previous_backup(fs& fs, files& new_files, files& previous, files& to_upload,
                                 link_pairs& links, uint64_t& linked_bytes) override;
};

}  // namespace qor

#endif  // QOR_CLOUD_SCAN_API_IMPL_H_
