#ifndef UI_FRAMES_UPDATE_ZIP_EXTRACTOR_IMPL_H_
#define UI_FRAMES_UPDATE_ZIP_EXTRACTOR_IMPL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "ui/frames/update/zip_extractor.h"

// The extractor on the toolkit's zip streams. The toolkit tidies entry names as it reads them
// (a leading '/' goes, ".." becomes "") and does not report symbolic links, so the archive's
// own directory is checked first, and every entry the stream yields must carry the name that
// was checked.
class ZipExtractorImpl : public ZipExtractor {
 public:
  bool Extract(qor::fs& fs, const qor::path& package, const qor::path& destination) override;

  // An entry of the archive's central directory: its name as stored and the size it declares
  // it inflates to.
  struct Entry {
    std::string name;
    uint64_t size = 0;
  };
  // The entries of the archive's central directory; false when the file is not a zip archive
  // this class reads (no ZIP64) or holds a symbolic link.
  static bool ListEntries(qor::fs& fs, const qor::path& package, std::vector<Entry>& entries);
  // A name that stays below the destination: relative, no ".." and no empty component (a
  // trailing '/' aside), no NUL, and no '\', which the path helper takes for a separator.
  static bool IsSafeEntryName(const std::string& name);
};

#endif  // UI_FRAMES_UPDATE_ZIP_EXTRACTOR_IMPL_H_
