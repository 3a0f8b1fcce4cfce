#ifndef QOR_CLOUD_ENCRYPTED_DOWNLOADER_H_
#define QOR_CLOUD_ENCRYPTED_DOWNLOADER_H_

#include <string>

#include "cloud/downloader.h"

namespace qor {

class ccmcrypt_handler;

// Fetches an encrypted file into a private temporary file "{temp}/enc_{uuid}.data", resuming
// cut transfers with Range, checks its tag over the whole file and only then decrypts it.
class encrypted_downloader : public downloader {
 public:
  explicit encrypted_downloader(ccmcrypt_handler& handler);

  void download(session& session, http& http, const std::string& url, fs& fs, cloud_file& file,
                transfer_progress& progress) override;

 private:
  ccmcrypt_handler& handler_;
};

}  // namespace qor

#endif  // QOR_CLOUD_ENCRYPTED_DOWNLOADER_H_
