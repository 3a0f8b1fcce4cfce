#ifndef QOR_JSON_RESPONSE_H_
#define QOR_JSON_RESPONSE_H_

#include <vector>

#include "file_impl.h"
#include "http_response.h"
#include "path.h"
#include "temp_file_path.h"

namespace qor {

class fs;

// A reply whose body was collected in a temporary file. The file is parsed as a JSON stream
// when the reply is built, stays open while it lives and is removed when it goes.
class json_response : public http_response {
 public:
  // Throws `qor::file_error` when the file cannot be opened for reading.
  json_response(const path& temp_path, fs& fs);
  ~json_response() override;

 private:
  // Declared in this order so that the file is closed before it is removed.
  temp_file_path temp_path_;
  file_impl file_;
  std::vector<char> read_buffer_;
};

}  // namespace qor

#endif  // QOR_JSON_RESPONSE_H_
