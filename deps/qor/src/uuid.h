#ifndef QOR_UUID_H_
#define QOR_UUID_H_

#include <string>

namespace qor {

// A random version-4 UUID in lower-case 8-4-4-4-12 form. Throws std::runtime_error when the
// cryptographic random generator fails.
std::string gen_uuid();

}  // namespace qor

#endif  // QOR_UUID_H_
