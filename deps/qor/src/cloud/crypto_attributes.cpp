/*
 * Sets up a file's encryption parameters, either with a fresh random IV or from values the caller
 * already has.
 */
#include "cloud/crypto_attributes.h"

#include <openssl/rand.h>

#include <cstdint>
#include <ctime>

#include "crypto_error.h"

namespace qor {

namespace {
constexpr int kIvLength = 12;
}  // namespace

crypto_attributes::crypto_attributes() : adata_(std::to_string(std::time(nullptr))) {
  uint8_t iv[kIvLength];
  // RAND_bytes reports success only with 1. Without the check, uninitialized stack bytes could end
  // up as the IV.
  if (RAND_bytes(iv, kIvLength) != 1) {
    throw qor::crypto_error("The random generator could not make an IV");
  }
  iv_.set(iv, kIvLength);
}

crypto_attributes::crypto_attributes(const qor::bytes& iv, const std::string& adata)
    : iv_(iv), adata_(adata) {}

crypto_attributes::crypto_attributes(const qor::bytes& key, const qor::bytes& iv,
                                     const std::string& adata)
    : key_(key), iv_(iv), adata_(adata) {}

}  // namespace qor
