/*
 * Forwards each call of the handler interface to the free function of the same name in qor,
 * passing the arguments on unchanged and returning its result code as it is.
 */
#include "ccmcrypt_handler_impl.h"

namespace qor {

crypt_res_t ccmcrypt_handler_impl::encrypt(file& in, file& out, uint64_t size, bytes& key,
                                           bytes& nonce, const std::string& adata) {
  // The qor:: prefix is needed: a plain encrypt would find this class's members first and call
  // itself without end.
  return qor::encrypt(in, out, size, key, nonce, adata);
}

crypt_res_t ccmcrypt_handler_impl::decrypt(file& in, file& out, uint64_t size, bytes& key,
                                           bytes& nonce, const std::string& adata) {
  return qor::decrypt(in, out, size, key, nonce, adata);
}

crypt_res_t ccmcrypt_handler_impl::encrypt(bytes& in, bytes& out, bytes& key, bytes& nonce,
                                           const std::string& adata, int tag_len) {
  // The two buffers and the tag length select the in-memory overload; tag_len is not checked here.
  return qor::encrypt(in, out, key, nonce, adata, tag_len);
}

crypt_res_t ccmcrypt_handler_impl::decrypt(bytes& in, bytes& out, bytes& key, bytes& nonce,
                                           const std::string& adata, int tag_len) {
  return qor::decrypt(in, out, key, nonce, adata, tag_len);
}

crypt_res_t ccmcrypt_handler_impl::verify_tag(file& in, uint64_t size, bytes& key, bytes& nonce,
                                              const std::string& adata) {
  return qor::verify_tag(in, size, key, nonce, adata);
}

}  // namespace qor
