#ifndef QOR_HTTP_RESPONSE_H_
#define QOR_HTTP_RESPONSE_H_

#include <rapidjson/document.h>

#include <string>

namespace qor {

// One reply of the HTTP client. The body is parsed as JSON before the caller sees it; a body
// that is not JSON leaves `document` in its parse-error state.
class http_response {
 public:
  http_response();
  virtual ~http_response();

  http_response(const http_response&) = delete;
  http_response& operator=(const http_response&) = delete;

  // HTTP status of the reply; 0 when no reply arrived.
  long code = 0;
  // The body when it was collected in memory; empty when it went to a write callback or a file.
  std::string body;
  rapidjson::Document document;
};

}  // namespace qor

#endif  // QOR_HTTP_RESPONSE_H_
