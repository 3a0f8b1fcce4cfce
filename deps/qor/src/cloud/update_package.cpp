/*
 * Gives one update attempt a private folder and streams the package into it. The constructor makes
 * the folder and sets both paths; if that fails they stay empty, which is_open() reports and
 * download() turns into a file_error. The digest is computed from the file on disk, so it is
 * meaningful only after download() has returned. The static helpers check the URL, the name and
 * the digest without touching the folder.
 */
#include "cloud/update_package.h"

#include <stdlib.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cloud/download_sink.h"
#include "file.h"
#include "file_error.h"
#include "fs.h"
#include "log.h"
#include "string_utils.h"

namespace qor {

namespace {

// Makes a fresh folder only this user can enter; empty on failure.
std::string make_private_dir(const std::string& root) {
  if (root.empty()) return "";
  std::vector<char> name(root.begin(), root.end());
  const std::string pattern = "/update-XXXXXX";
  name.insert(name.end(), pattern.begin(), pattern.end());
  // mkdtemp replaces the X's in place, so it needs a writable buffer ending in a null byte.
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) return "";
  return std::string(name.data());
}

}  // namespace

update_package::update_package(fs& fs, const path& work_root, const std::string& file_name)
    : fs_(fs) {
  if (!fs_.dir_exists(work_root)) fs_.mkpath(work_root);
  const std::string folder = make_private_dir(work_root.str());
  if (folder.empty()) {
    QOR_LOG_ERROR("Cannot make a private folder under {}", work_root.str());
    return;
  }
  folder_ = path(folder);
  file_ = path(folder + "/" + file_name);
}

update_package::~update_package() {
  if (!kept_) discard();
}

void update_package::discard() {
  // Without a folder there is nothing to remove, and the existence check makes a second call
  // harmless.
  if (is_open() && fs_.dir_exists(folder_)) fs_.rm_r(folder_);
}

path update_package::unpack_folder() const { return path(folder_.str() + "/update_pkg"); }

void update_package::download(http& http, const std::string& url, const http_progress& progress) {
  if (!is_open() || !create_private_file(file_)) {
    throw file_error("Cant open file " + file_.str() + " for write");
  }
  std::unique_ptr<qor::file> out = fs_.open_wb(file_);
  if (!out->is_valid()) throw file_error("Cant open file " + file_.str() + " for write");
  bool write_failed = false;
  try {
    http.get(
        url, {}, {}, progress,
        [&](void* data, size_t size) {
          // The data counts as one item, so any short write returns 0; an empty block would return
          // 0 too and is skipped.
          if (size != 0 && out->fwrite(data, size, 1) != 1) {
            write_failed = true;
            throw std::runtime_error("Cannot write the update package");
          }
        },
        true);
  } catch (const std::exception&) {
    // Only the exception raised by a failed write is absorbed here, to become a file_error below;
    // transport errors pass on unchanged.
    if (!write_failed) throw;
  }
  // close() comes first so it runs even after a failed write; its own result matters because
  // buffered data may fail only when flushed.
  if (out->close() != 0 || write_failed) {
    throw file_error("Cannot write the update package " + file_.str());
  }
}

std::string update_package::digest() { return fs_.get_sha512(file_); }

std::string update_package::file_name_for(const std::string& url) {
  const std::string name = after_last(before_first(before_first(url, '?'), '#'), '/');
  if (name.empty() || name == "." || name == ".." || name.find('\\') != std::string::npos) {
    return "";
  }
  return name;
}

bool update_package::is_allowed_url(const std::string& url) {
  std::string scheme = url.substr(0, 8);
  return to_lower_str(scheme) == "https://" && url.size() > 8;
}

bool update_package::digest_matches(const std::string& actual, const std::string& expected) {
  return !expected.empty() && is_equal_ignore_case(actual, expected);
}

}  // namespace qor
