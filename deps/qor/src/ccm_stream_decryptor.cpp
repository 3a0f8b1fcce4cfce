/*
 * Takes ciphertext and tag in slices of any length and runs one engine forward over the message.
 * received_ is the position in the stream and decides whether incoming bytes are ciphertext, tag
 * or surplus; held_ counts ciphertext gathered in piece_ but not yet decrypted. update fills or
 * bypasses that buffer, and finish must come last, because it flushes the remainder before
 * comparing tags.
 */
#include "ccm_stream_decryptor.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "ccm.h"
#include "crypto_error.h"

namespace qor {
namespace {

// Runs inside the initializer of key_, the first member, so refused arguments throw before
// anything is copied or the engine is built.
const bytes& checked_key(const bytes& key, const bytes& nonce, const std::string& adata) {
  const crypt_res_t r = ccm_stream_decryptor::check_arguments(key, nonce, adata);
  if (r != crypt_ok) throw crypto_error("refused decryption arguments");
  return key;
}

}  // namespace

crypt_res_t ccm_stream_decryptor::check_arguments(const bytes& key, const bytes& nonce,
                                                  const std::string& adata) {
  if (nonce.size() > CCM_MAX_NONCE_LEN) return crypt_bad_nonce;
  if (key.size() < CCM_KEY_LEN) return crypt_bad_key;
  if (adata.size() > CCM_MAX_ADATA_LEN) return crypt_bad_input;
  return crypt_ok;
}

ccm_stream_decryptor::ccm_stream_decryptor(const bytes& key, const bytes& nonce,
                                           const std::string& adata, uint64_t plain_len, output out)
    : key_(checked_key(key, nonce, adata).get(), key.size()),
      nonce_(nonce.get(), nonce.size()),
      adata_(adata),
      plain_len_(plain_len),
      out_(std::move(out)),
      engine_(key_, nonce_, adata_, plain_len, CCM_FILE_TAG_LEN),
      piece_size_(static_cast<size_t>(std::min<uint64_t>(kPieceSize, plain_len))) {}

void ccm_stream_decryptor::update(const uint8_t* data, size_t len) {
  while (len > 0) {
    size_t n = 0;
    // received_ counts held bytes too. With 10 MiB of plaintext and 9 MiB arriving at once, two 4
    // MiB pieces take this path and 1 MiB is gathered below; the last 1 MiB joins it, and finish
    // runs those 2 MiB.
    if (received_ < plain_len_ && held_ == 0 && len >= piece_size_ &&
        plain_len_ - received_ >= piece_size_) {
      // A whole piece at hand is decrypted from where it lies, sparing a copy.
      n = piece_size_;
      if (!piece_) piece_.reset(new uint8_t[piece_size_]);
      decrypt_verify_block_into(engine_.get(), data, n, piece_.get());
      out_(piece_.get(), n);
    } else if (received_ < plain_len_) {
      n = static_cast<size_t>(
          std::min<uint64_t>({len, plain_len_ - received_, piece_size_ - held_}));
      if (!piece_) piece_.reset(new uint8_t[piece_size_]);
      std::memcpy(piece_.get() + held_, data, n);
      held_ += n;
      // Every piece but the last must be whole blocks: only a full buffer goes through early
      // (a buffer smaller than kPieceSize holds the whole message).
      if (held_ == piece_size_) run_piece(held_);
    } else if (received_ < plain_len_ + CCM_FILE_TAG_LEN) {
      // The tag may arrive split: with plain_len_ 100 and received_ 105, `at` is 5 and up to 11
      // more bytes are taken.
      const uint64_t at = received_ - plain_len_;
      n = static_cast<size_t>(std::min<uint64_t>(len, CCM_FILE_TAG_LEN - at));
      std::memcpy(tag_ + at, data, n);
    } else {
      n = len;
    }
    received_ += n;
    data += n;
    len -= n;
  }
}

size_t ccm_stream_decryptor::update_in_place(uint8_t* data, size_t len) {
  const uint64_t plain_left = received_ < plain_len_ ? plain_len_ - received_ : 0;
  const size_t plain = static_cast<size_t>(std::min<uint64_t>(len, plain_left));
  // With 40 bytes of plaintext left, 32 or 40 pass, but 24 throws before any byte is changed.
  if (held_ != 0 || (plain % CCM_BLOCK_SIZE != 0 && plain != plain_left)) {
    throw std::logic_error("decryption in place needs whole blocks");
  }
  decrypt_verify_block_into(engine_.get(), data, plain, data);
  // Must be raised before update runs, which would otherwise take the tag bytes for ciphertext.
  received_ += plain;
  // What follows the plaintext is tag, or bytes past the end.
  update(data + plain, len - plain);
  return plain;
}

crypt_res_t ccm_stream_decryptor::finish() {
  if (held_ > 0) run_piece(held_);
  if (received_ != plain_len_ + CCM_FILE_TAG_LEN) return crypt_tag_mismatch;
  uint8_t tag[CCM_FILE_TAG_LEN];
  copy_chunked_tag(engine_.get(), tag);
  // Compares in constant time, so timing does not show how many leading bytes matched.
  return CRYPTO_memcmp(tag, tag_, sizeof tag) == 0 ? crypt_ok : crypt_tag_mismatch;
}

// The output gets a pointer into piece_, which later pieces overwrite, so it must use or copy the
// bytes before it returns.
void ccm_stream_decryptor::run_piece(size_t len) {
  uint8_t* p = piece_.get();
  decrypt_verify_block_into(engine_.get(), p, len, p);
  held_ = 0;
  out_(p, len);
}

}  // namespace qor
