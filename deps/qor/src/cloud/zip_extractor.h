#ifndef QOR_CLOUD_ZIP_EXTRACTOR_H_
#define QOR_CLOUD_ZIP_EXTRACTOR_H_

#include "path.h"

namespace qor {

class fs;

// Unpacks a zip update package.
class zip_extractor {
 public:
  virtual ~zip_extractor() = default;

  // Writes every entry below `destination`, making it when missing. False, with nothing
  // written, when the package cannot be read or any entry would land outside `destination`
  // (an absolute name, a ".." component or a symbolic link); false too when an entry cannot
  // be written.
  virtual bool extract(fs& fs, const path& package, const path& destination) = 0;
};

}  // namespace qor

#endif  // QOR_CLOUD_ZIP_EXTRACTOR_H_
