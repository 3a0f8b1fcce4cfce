#ifndef QOR_TEMP_FILE_PATH_H_
#define QOR_TEMP_FILE_PATH_H_

#include "path.h"

namespace qor {

class fs;

// A path whose file is removed (through fs::rm, result ignored) when the object goes. Make it
// before opening the file, so the file goes whatever happens in between.
class temp_file_path {
 public:
  temp_file_path(const path& p, fs& file_system);
  // The moved-from object removes nothing.
  temp_file_path(temp_file_path&& other) noexcept;
  temp_file_path(const temp_file_path&) = delete;
  temp_file_path& operator=(const temp_file_path&) = delete;
  temp_file_path& operator=(temp_file_path&&) = delete;
  ~temp_file_path();

  const path& get_path() const { return path_; }

 private:
  path path_;
  fs* fs_;
};

}  // namespace qor

#endif  // QOR_TEMP_FILE_PATH_H_
