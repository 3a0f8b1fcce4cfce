/*
 * Walks the document with a writer that appends each value to a memory buffer, then copies that
 * into the result.
 */
#include "core/settings/json_builder.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace qor {

std::string json_builder::to_string(const rapidjson::Document& document) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  document.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace qor
