/*
 * Turns a thread id into text through its stream operator.
 */
#include "thread_id.h"

#include <sstream>

namespace qor {

std::string get_thread_id(const std::thread::id& id) {
  std::ostringstream out;
  out << id;
  return out.str();
}

}  // namespace qor
