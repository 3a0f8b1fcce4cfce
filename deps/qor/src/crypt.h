#ifndef QOR_CRYPT_H_
#define QOR_CRYPT_H_

#include <cstdint>
#include <string>

#include "bytes.h"
#include "file.h"

namespace qor {

// Result of every encryption operation; callers treat any non-zero value as failure.
enum crypt_res_t {
  crypt_ok = 0,
  crypt_bad_input = 1,     // the input is not open, ended early, or an argument is unusable
  crypt_bad_output = 2,    // the output is not open or too small
  crypt_bad_key = 3,       // the key is shorter than 16 bytes
  crypt_bad_nonce = 4,     // the nonce is longer than 12 bytes
  crypt_tag_mismatch = 6,  // the computed tag differs from the stored one
  crypt_write_failed = 7,  // a write to the output fell short
};

// Whole files, always with a 16-byte tag. `size` is the plaintext length for encrypt and the
// encrypted length (tag included) for decrypt and verify_tag. decrypt does not check the tag:
// run verify_tag first, so that nothing is written before the file has been authenticated.
crypt_res_t encrypt(file& in, file& out, uint64_t size, const bytes& key, const bytes& nonce,
                    const std::string& adata);
crypt_res_t decrypt(file& in, file& out, uint64_t size, const bytes& key, const bytes& nonce,
                    const std::string& adata);
crypt_res_t verify_tag(file& in, uint64_t size, const bytes& key, const bytes& nonce,
                       const std::string& adata);

// Memory buffers, with the caller's tag length (even, 4 to 16). encrypt needs `out` of at least
// in.size() + tag_len bytes and writes ciphertext then tag; decrypt needs in.size() - tag_len
// bytes, checks the tag first and leaves `out` untouched when it does not match.
crypt_res_t encrypt(const bytes& in, bytes& out, const bytes& key, const bytes& nonce,
                    const std::string& adata, int tag_len);
crypt_res_t decrypt(const bytes& in, bytes& out, const bytes& key, const bytes& nonce,
                    const std::string& adata, int tag_len);

}  // namespace qor

#endif  // QOR_CRYPT_H_
