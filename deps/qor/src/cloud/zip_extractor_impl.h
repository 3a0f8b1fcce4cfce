#ifndef QOR_CLOUD_ZIP_EXTRACTOR_IMPL_H_
#define QOR_CLOUD_ZIP_EXTRACTOR_IMPL_H_

#include <string>
#include <vector>

#include "cloud/zip_extractor.h"

namespace qor {

// Checks the archive's directory itself, then unpacks it with the system's unzip tool.
class zip_extractor_impl : public zip_extractor {
 public:
  bool extract(fs& fs, const path& package, const path& destination) override;

  // The entry names of the archive's central directory; false when it is not a zip archive
  // this class reads (ZIP64 included) or holds a symbolic link.
  static bool list_entries(fs& fs, const path& package, std::vector<std::string>& names);
  // A relative name whose components are none of "" (but a trailing '/'), "." and "..".
  static bool is_safe_entry_name(const std::string& name);
};

}  // namespace qor

#endif  // QOR_CLOUD_ZIP_EXTRACTOR_IMPL_H_
