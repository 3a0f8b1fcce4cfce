/*
 * Checks whether each component of a local path can keep its name in the cloud, and builds the
 * lossy form of a path.
 */
#include "cloud/cloud_name.h"

#include <string>

#include "string_utils.h"

namespace qor {

const char* cloud_name_fault(const qor::path& local) {
  const std::string& text = local.str();
  if (text.find('\\') == std::string::npos && is_utf8(text)) return nullptr;
  // Components end at '/' alone: a '\' is part of a name here.
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    const bool last = end == text.size();
    const std::string name = text.substr(start, end - start);
    // The first bad component from the left decides, so "a\b/c" gives "Folder name holds a
    // backslash" and "a/b\c" the text for the file's own name.
    if (!is_utf8(name)) return last ? "Name is not valid UTF-8" : "Folder name is not valid UTF-8";
    if (name.find('\\') != std::string::npos) {
      return last ? "Name holds a backslash" : "Folder name holds a backslash";
    }
    start = end + 1;
  }
  return nullptr;
}

qor::path lossy_local_path(const qor::path& local) {
  return qor::path(to_utf8_str(to_utf16_str_lossy(local.str())));
}

}  // namespace qor
