#include "cloud/update_package.h"

#include <stdlib.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cloud/updater.h"
#include "cloud/zip_extractor.h"
#include "file.h"
#include "fs.h"
#include "http_error.h"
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
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) return "";
  return std::string(name.data());
}

// The package keeps only its kind from the URL, so no outside text names a file.
std::string package_name(const std::string& url) {
  std::string name = after_last(before_first(before_first(url, '?'), '#'), '/');
  if (ends_with(name, ".zip")) return "package.zip";
  if (ends_with(name, ".exe")) return "package.exe";
  return "";
}

// Removes the private folder when it goes out of scope, unless kept.
class folder_guard {
 public:
  folder_guard(fs& fs, std::string folder) : fs_(fs), folder_(std::move(folder)) {}
  ~folder_guard() {
    if (!kept_) fs_.rm_r(folder_);
  }
  void keep() { kept_ = true; }

 private:
  fs& fs_;
  std::string folder_;
  bool kept_ = false;
};

}  // namespace

update_package::update_package(http& http, fs& fs, zip_extractor& extractor, updater& updater,
                               const path& work_root)
    : http_(http), fs_(fs), extractor_(extractor), updater_(updater), work_root_(work_root) {}

bool update_package::is_allowed_url(const std::string& url) {
  std::string scheme = url.substr(0, 8);
  return to_lower_str(scheme) == "https://" && url.size() > 8;
}

bool update_package::digest_matches(const std::string& actual, const std::string& expected) {
  return !expected.empty() && is_equal_ignore_case(actual, expected);
}

path update_package::default_work_root() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return path(std::string(runtime));
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return path(std::string(home) + "/.cache");
  return path();
}

update_package::outcome update_package::install(const std::string& url,
                                                const std::string& expected_sha512,
                                                const path& app_path,
                                                const http_progress& progress) {
  if (!is_allowed_url(url)) {
    QOR_LOG_ERROR("Refusing an update package that is not served over https");
    return outcome::refused;
  }
  if (expected_sha512.empty()) {
    QOR_LOG_ERROR("Refusing an update package without an expected digest");
    return outcome::refused;
  }
  const std::string name = package_name(url);
  if (name.empty()) {
    QOR_LOG_ERROR("Refusing an update package that is neither a zip nor an exe");
    return outcome::refused;
  }
  if (!fs_.dir_exists(work_root_)) fs_.mkpath(work_root_);
  const std::string folder = make_private_dir(work_root_.str());
  if (folder.empty()) {
    QOR_LOG_ERROR("Cannot make a private folder under {}", work_root_.str());
    return outcome::failed;
  }
  folder_guard guard(fs_, folder);
  const std::string package = folder + "/" + name;
  QOR_LOG_INFO("Downloading update file at \"{}\"", package);
  {
    std::unique_ptr<file> out = fs_.open_wb(package);
    if (!out->is_valid()) {
      QOR_LOG_ERROR("Cant open file {} for write", package);
      return outcome::failed;
    }
    bool write_failed = false;
    try {
      http_.get(
          url, {}, {}, progress,
          [&](void* data, size_t size) {
            if (size != 0 && out->fwrite(data, size, 1) != 1) {
              write_failed = true;
              throw std::runtime_error("Cannot write the update package");
            }
          },
          true);
    } catch (const std::exception&) {
      if (!write_failed) throw;
    }
    if (out->close() != 0 || write_failed) {
      QOR_LOG_ERROR("Cannot write the update package {}", package);
      return outcome::failed;
    }
  }
  const outcome result = install_from(folder, package, expected_sha512, app_path);
  if (result == outcome::started) guard.keep();
  return result;
}

update_package::outcome update_package::install_from(const std::string& folder,
                                                     const std::string& package,
                                                     const std::string& expected_sha512,
                                                     const path& app_path) {
  const std::string actual = fs_.get_sha512(package);
  if (!digest_matches(actual, expected_sha512)) {
    QOR_LOG_INFO("Updater SHA is invalid!\nActual:  {}\nCorrect: {}", actual, expected_sha512);
    return outcome::digest_mismatch;
  }
  if (ends_with(package, ".exe")) {
    QOR_LOG_INFO("Update with exe file {}", package);
    return updater_.update_with_exe(fs_, package) ? outcome::started : outcome::failed;
  }
  QOR_LOG_INFO("Update with ZIP file");
  const std::string unpacked = folder + "/update_pkg";
  if (!extractor_.extract(fs_, package, unpacked)) return outcome::failed;
  return updater_.update_with_zip(fs_, unpacked, app_path) ? outcome::started : outcome::failed;
}

}  // namespace qor
