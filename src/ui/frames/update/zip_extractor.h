#ifndef UI_FRAMES_UPDATE_ZIP_EXTRACTOR_H_
#define UI_FRAMES_UPDATE_ZIP_EXTRACTOR_H_

#include "path.h"

namespace qor {
class fs;
}  // namespace qor

// Unpacks a zip update package into a folder.
class ZipExtractor {
 public:
  virtual ~ZipExtractor() = default;

  // Writes every entry of `package` below `destination`, making the folder when missing. False
  // when the package is not a readable zip archive, when an entry would land outside
  // `destination` (an absolute name, a ".." component, a symbolic link) or the sizes its entries
  // declare add up to more than the space free there (both before anything is written), when
  // an entry inflates past its declared size (that entry is removed) and when an entry cannot
  // be read whole or written; the entries written before a failure stay.
  virtual bool Extract(qor::fs& fs, const qor::path& package, const qor::path& destination) = 0;
};

#endif  // UI_FRAMES_UPDATE_ZIP_EXTRACTOR_H_
