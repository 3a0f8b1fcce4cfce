/*
 * Declares the concrete handler that stands behind the abstract interface, adding no data members
 * or operations of its own, so callers can work through the base type alone.
 */
#ifndef QOR_CCMCRYPT_HANDLER_IMPL_H_
#define QOR_CCMCRYPT_HANDLER_IMPL_H_

#include "ccmcrypt_handler.h"

namespace qor {

// Stateless: each operation is the free function of the same name and form.
class ccmcrypt_handler_impl : public ccmcrypt_handler {
 public:
  // Both forms of encrypt are declared here, since declaring just one would hide the other for
  // calls made through this type. override makes the compiler reject a signature that drifts from
  // the base.
  crypt_res_t encrypt(file& in, file& out, uint64_t size, bytes& key, bytes& nonce,
                      const std::string& adata) override;
  crypt_res_t decrypt(file& in, file& out, uint64_t size, bytes& key, bytes& nonce,
                      const std::string& adata) override;
  crypt_res_t encrypt(bytes& in, bytes& out, bytes& key, bytes& nonce, const std::string& adata,
                      int tag_len) override;
  crypt_res_t decrypt(bytes& in, bytes& out, bytes& key, bytes& nonce, const std::string& adata,
                      int tag_len) override;
  crypt_res_t verify_tag(file& in, uint64_t size, bytes& key, bytes& nonce,
                         const std::string& adata) override;
};

}  // namespace qor

#endif  // QOR_CCMCRYPT_HANDLER_IMPL_H_
