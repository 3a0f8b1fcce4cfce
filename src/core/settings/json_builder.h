#ifndef QOR_JSON_BUILDER_H_
#define QOR_JSON_BUILDER_H_

#include <rapidjson/document.h>

#include <string>

namespace qor {

class json_builder {
 public:
  // The compact text of the document: no white space, strings escaped as JSON requires,
  // UTF-8 passed through unchanged.
  static std::string to_string(const rapidjson::Document& document);
};

}  // namespace qor

#endif  // QOR_JSON_BUILDER_H_
