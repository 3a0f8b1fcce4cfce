#ifndef QOR_CLOUD_DOWNLOADER_H_
#define QOR_CLOUD_DOWNLOADER_H_

#include <string>

#include "cloud/transfer_progress.h"

namespace qor {

class fs;
class http;
class session;
struct cloud_file;

// Fetches one cloud file into its local path.
class downloader {
 public:
  virtual ~downloader() = default;

  // Returns only when the local path holds the whole file. The file is written under a
  // temporary name and renamed into place at the end, so a failed or cancelled download leaves
  // no target behind and an existing target untouched. A transfer cancelled through the calling
  // thread's cancel flag throws `qor::http_error` with code 42, so that a cancel is never taken
  // for a finished download. A local path with an empty, "." or ".." component is refused with
  // `qor::file_error` before anything is created.
  virtual void download(session& session, http& http, const std::string& url, fs& fs,
                        cloud_file& file, transfer_progress& progress) = 0;
};

}  // namespace qor

#endif  // QOR_CLOUD_DOWNLOADER_H_
