#ifndef TESTING_TEMP_DIR_H_
#define TESTING_TEMP_DIR_H_

#include <string>

namespace testing_support {

// A fresh folder under the system temp folder, removed with everything in it when destroyed.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;

  const std::string& path() const { return path_; }
  // The absolute path of `name` inside the folder.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Writes `content` to `path`, replacing what was there; throws on failure.
void write_file(const std::string& path, const std::string& content);
// The whole content of `path`; throws when it cannot be read.
std::string read_file(const std::string& path);

}  // namespace testing_support

#endif  // TESTING_TEMP_DIR_H_
