#ifndef QOR_IO_STATUS_H_
#define QOR_IO_STATUS_H_

#include <cstdint>
#include <string>

// What the transfer workers report on `CloudIOService::upload_status` and `download_status`.
enum IOStatusCode : int32_t {
  FileUploadStarted = 0,
  UploadPassStarted = 1,
  TransfersIdle = 2,
  TransferError = 3,
  FileDownloadStarted = 4,
  DownloadsComplete = 5,
  UploadsComplete = 6,
  QuotaExceeded = 7,
  QueueSizeChanged = 8,
};

struct IOStatus {
  // An `IOStatusCode`.
  int32_t status = 0;
  // The queue size for codes 0, 4 and 8, otherwise 0.
  uint64_t value = 0;
  // The file name for codes 0 and 4, the error text for code 3, otherwise empty. UTF-16 code
  // units, one per element.
  std::wstring text;
};

#endif  // QOR_IO_STATUS_H_
