#ifndef QOR_CLOUD_UPLOADER_H_
#define QOR_CLOUD_UPLOADER_H_

#include <string>

#include "cloud/transfer_progress.h"

namespace qor {

class fs;
class http;
class session;
struct cloud_file;

// Sends one local file, encrypted under the current user's key, to the upload endpoint.
class uploader {
 public:
  virtual ~uploader() = default;

  // Returns only once the service has confirmed the whole file. A transfer cancelled through
  // the calling thread's cancel flag throws `qor::http_error` with code 42, so that a cancel is
  // never taken for a stored file; every other failure throws as well. A file without
  // encryption attributes gets fresh ones, which stay in `file` whatever the outcome.
  virtual void upload(session& session, http& http, const std::string& url, fs& fs,
                      cloud_file& file, transfer_progress& progress) = 0;
};

}  // namespace qor

#endif  // QOR_CLOUD_UPLOADER_H_
