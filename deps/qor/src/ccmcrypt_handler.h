/*
 * Declares an abstract interface for encrypting, decrypting and checking a tag, with one set of
 * calls working on files and another on byte buffers. The overloads are told apart by their
 * parameters: the file forms take a size, the buffer forms a tag length.
 */
#ifndef QOR_CCMCRYPT_HANDLER_H_
#define QOR_CCMCRYPT_HANDLER_H_

#include <cstdint>
#include <string>

#include "bytes.h"
#include "crypt.h"
#include "file.h"

namespace qor {

// The encryption operations as an object, so that their users can be given a stand-in.
class ccmcrypt_handler {
 public:
  // Virtual, so an implementation can be deleted through a pointer to this interface.
  virtual ~ccmcrypt_handler() = default;
  virtual crypt_res_t encrypt(file& in, file& out, uint64_t size, bytes& key, bytes& nonce,
                              const std::string& adata) = 0;
  virtual crypt_res_t decrypt(file& in, file& out, uint64_t size, bytes& key, bytes& nonce,
                              const std::string& adata) = 0;
  virtual crypt_res_t encrypt(bytes& in, bytes& out, bytes& key, bytes& nonce,
                              const std::string& adata, int tag_len) = 0;
  virtual crypt_res_t decrypt(bytes& in, bytes& out, bytes& key, bytes& nonce,
                              const std::string& adata, int tag_len) = 0;
  // Has no output parameter: the verdict comes back only as the result code.
  virtual crypt_res_t verify_tag(file& in, uint64_t size, bytes& key, bytes& nonce,
                                 const std::string& adata) = 0;
};

}  // namespace qor

#endif  // QOR_CCMCRYPT_HANDLER_H_
