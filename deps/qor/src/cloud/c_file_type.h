#ifndef QOR_CLOUD_C_FILE_TYPE_H_
#define QOR_CLOUD_C_FILE_TYPE_H_

#include <cstdint>

namespace qor {

// The category under which a listing reply files a cloud file.
enum c_FileType : int32_t {
  type_documents = 0,
  type_videos = 1,
  type_music = 2,
  type_photos = 3,
};

}  // namespace qor

#endif  // QOR_CLOUD_C_FILE_TYPE_H_
