#ifndef QOR_CLOUD_UPDATE_PACKAGE_H_
#define QOR_CLOUD_UPDATE_PACKAGE_H_

#include <string>

#include "http.h"
#include "path.h"

namespace qor {

class fs;

// One attempt at an update: a fresh folder that only this user can enter, made under a work
// root, which holds the downloaded package and the folder it is unpacked into. Nothing is ever
// read from a path another user could have prepared or swapped: the folder is made by mkdtemp
// (mode 0700) and the package is created in it exclusively, never through a link. The digest,
// received over verified TLS, is the package's only proof of origin.
//
// The folder goes, with everything in it, when the object goes, unless `keep` was called: an
// installer started from it runs on after the program has ended.
class update_package {
 public:
  // Makes the folder under `work_root`, which is made first when missing. `file_name` names
  // the package inside it (see file_name_for). is_open() is false when the folder cannot be
  // made.
  update_package(fs& fs, const path& work_root, const std::string& file_name);
  ~update_package();
  update_package(const update_package&) = delete;
  update_package& operator=(const update_package&) = delete;

  bool is_open() const { return !folder_.str().empty(); }
  const path& folder() const { return folder_; }
  // The package: "<folder>/<file name>".
  const path& file() const { return file_; }
  // Where a zip package is unpacked: "<folder>/update_pkg".
  path unpack_folder() const;

  // Downloads `url` into file(), reporting progress. Transport failures pass to the caller as
  // `qor::http_error` (code 42 for a cancel); a package that cannot be created or written
  // throws `qor::file_error`. The HTTP status is not looked at: the digest decides.
  void download(http& http, const std::string& url, const http_progress& progress);
  // The SHA-512 of file() in upper-case hex; "" when it cannot be read.
  std::string digest();

  // Leaves the folder in place when the object goes.
  void keep() { kept_ = true; }
  // Removes the folder and everything in it now.
  void discard();

  // The package's name in the URL: the last path component, without query or fragment. ""
  // when it is "", "." or "..", or holds a '\' (which the path helper takes for a separator).
  static std::string file_name_for(const std::string& url);
  static bool is_allowed_url(const std::string& url);
  // Never true for an empty expected digest; the case of the hex digits does not matter.
  static bool digest_matches(const std::string& actual, const std::string& expected);

 private:
  fs& fs_;
  path folder_;
  path file_;
  bool kept_ = false;
};

}  // namespace qor

#endif  // QOR_CLOUD_UPDATE_PACKAGE_H_
