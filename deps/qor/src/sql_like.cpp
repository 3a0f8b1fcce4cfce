/*
 * Escapes text for LIKE byte by byte, so the folder "a_b" gives the prefix pattern "a\_b/%".
 */
#include "sql_like.h"

namespace qor {

std::string sql_like_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string sql_like_prefix(const std::string& folder) { return sql_like_escape(folder) + "/%"; }

}  // namespace qor
