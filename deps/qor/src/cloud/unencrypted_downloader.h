#ifndef QOR_CLOUD_UNENCRYPTED_DOWNLOADER_H_
#define QOR_CLOUD_UNENCRYPTED_DOWNLOADER_H_

#include <string>

#include "cloud/downloader.h"

namespace qor {

// Fetches a file stored without encryption, every request a POST with a Range header.
class unencrypted_downloader : public downloader {
 public:
  void download(session& session, http& http, const std::string& url, fs& fs, cloud_file& file,
                transfer_progress& progress) override;
};

}  // namespace qor

#endif  // QOR_CLOUD_UNENCRYPTED_DOWNLOADER_H_
