#ifndef QOR_CLOUD_CRYPTO_ATTRIBUTES_H_
#define QOR_CLOUD_CRYPTO_ATTRIBUTES_H_

#include <string>

#include "bytes.h"

namespace qor {

// The encryption parameters of one file. An empty key means the user's key.
class crypto_attributes {
 public:
  // A fresh 12-byte random IV and the current Unix time as associated data.
  // Throws qor::crypto_error when the random generator fails.
  crypto_attributes();
  crypto_attributes(const qor::bytes& iv, const std::string& adata);
  crypto_attributes(const qor::bytes& key, const qor::bytes& iv, const std::string& adata);

  qor::bytes& get_key() { return key_; }
  const qor::bytes& get_key() const { return key_; }
  qor::bytes& get_iv() { return iv_; }
  const qor::bytes& get_iv() const { return iv_; }
  std::string& get_adata() { return adata_; }
  const std::string& get_adata() const { return adata_; }

 private:
  qor::bytes key_;
  qor::bytes iv_;
  std::string adata_;
};

}  // namespace qor

#endif  // QOR_CLOUD_CRYPTO_ATTRIBUTES_H_
