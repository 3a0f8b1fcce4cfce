#ifndef QOR_CLOUD_ENCRYPTED_DOWNLOADER_H_
#define QOR_CLOUD_ENCRYPTED_DOWNLOADER_H_

#include <string>

#include "cloud/downloader.h"

namespace qor {

class ccmcrypt_handler;

// Fetches an encrypted file and decrypts and authenticates it in the same pass, into a private
// partial file beside the target that replaces the target only when the tag matches. Cut
// transfers resume with Range and go on with the same cipher state.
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
