#ifndef QOR_CLOUD_UPDATE_PACKAGE_H_
#define QOR_CLOUD_UPDATE_PACKAGE_H_

#include <string>

#include "http.h"
#include "path.h"

namespace qor {

class fs;
class updater;
class zip_extractor;

// Fetches the update package the login reply names into a fresh private folder (0700), checks
// its SHA-512 against the digest the service announced, and only then unpacks and installs it.
// The digest, received over verified TLS, is the package's only proof of origin.
class update_package {
 public:
  enum class outcome {
    // The installer runs in the background; the program should end.
    started,
    // Not an https URL, no expected digest, or neither a ".zip" nor an ".exe" package.
    refused,
    digest_mismatch,
    // The private folder, the download file, the unpack or the installer start failed.
    failed,
  };

  // `work_root` is the folder the private folder is made in (see default_work_root).
  update_package(http& http, fs& fs, zip_extractor& extractor, updater& updater,
                 const path& work_root);

  // Transport failures pass to the caller as `qor::http_error` (code 42 for a cancel), after
  // the private folder has been removed. The folder stays only when the installer started.
  outcome install(const std::string& url, const std::string& expected_sha512, const path& app_path,
                  const http_progress& progress = {});

  static bool is_allowed_url(const std::string& url);
  // Never true for an empty expected digest.
  static bool digest_matches(const std::string& actual, const std::string& expected);
  // $XDG_RUNTIME_DIR when it names a folder, else ~/.cache; empty when neither exists.
  static path default_work_root();

 private:
  outcome install_from(const std::string& folder, const std::string& package,
                       const std::string& expected_sha512, const path& app_path);

  http& http_;
  fs& fs_;
  zip_extractor& extractor_;
  updater& updater_;
  path work_root_;
};

}  // namespace qor

#endif  // QOR_CLOUD_UPDATE_PACKAGE_H_
