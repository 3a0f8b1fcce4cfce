/*
 * Sets cloud_path to what the session builds from the device, an optional label and local_path, so
 * local_path must be filled in before any of these calls.
 */
#include "cloud/cloud_file.h"

#include "cloud/session.h"

namespace qor {

void cloud_file::make_cloud_path(const qor::session& s, const std::string& device) {
  cloud_path = s.make_cloud_path(device, local_path);
}

void cloud_file::make_cloud_path(const qor::session& s, const std::string& device,
                                 const std::string& label) {
  cloud_path = s.make_cloud_path(device, label, local_path);
}

// The file system argument is ignored; the result is that of the form without it.
void cloud_file::make_cloud_path(qor::fs&, const qor::session& s, const std::string& device) {
  make_cloud_path(s, device);
}

void cloud_file::make_cloud_path(qor::fs&, const qor::session& s, const std::string& device,
                                 const std::string& label) {
  make_cloud_path(s, device, label);
}

}  // namespace qor
