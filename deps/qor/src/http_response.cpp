/*
 * Defines the reply's defaulted constructor and virtual destructor out of line.
 */
#include "http_response.h"

namespace qor {

http_response::http_response() = default;

http_response::~http_response() = default;

}  // namespace qor
