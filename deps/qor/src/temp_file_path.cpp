#include "temp_file_path.h"

#include "fs.h"

namespace qor {

temp_file_path::temp_file_path(const path& p, fs& file_system) : path_(p), fs_(&file_system) {}

temp_file_path::temp_file_path(temp_file_path&& other) noexcept
    : path_(std::move(other.path_)), fs_(other.fs_) {
  other.fs_ = nullptr;
}

temp_file_path::~temp_file_path() {
  if (fs_ == nullptr) return;
  try {
    fs_->rm(path_);
  } catch (...) {
    // The file may never have been made; a destructor must not throw.
  }
}

}  // namespace qor
