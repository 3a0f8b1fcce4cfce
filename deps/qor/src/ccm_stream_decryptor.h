#ifndef QOR_CCM_STREAM_DECRYPTOR_H_
#define QOR_CCM_STREAM_DECRYPTOR_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "bytes.h"
#include "ccm_engine.h"
#include "crypt.h"

namespace qor {

// Decrypts and authenticates an encrypted file (ciphertext, then the 16-byte tag) as its bytes
// arrive, in one pass and in pieces of any size. The plaintext is handed out before the tag has
// been checked, so it must go somewhere private until finish() accepts it.
//
// The bytes are those of the whole-file decrypt. One engine decrypts each piece and runs the
// CBC-MAC over its plaintext in the same pass, the counter mode on a second thread alongside the
// MAC, so the MAC is the tag a genuine file carries. Buffers are sized for the message: a small
// file costs memory in proportion to its size.
class ccm_stream_decryptor {
 public:
  using output = std::function<void(const uint8_t* data, size_t len)>;

  // Bytes gathered before a piece goes through the engine; a multiple of 16.
  static constexpr size_t kPieceSize = size_t{4} << 20;

  // The result the whole-file functions give for these arguments: crypt_bad_nonce,
  // crypt_bad_key, crypt_bad_input (associated data too long) or crypt_ok.
  static crypt_res_t check_arguments(const bytes& key, const bytes& nonce,
                                     const std::string& adata);

  // `plain_len` is the plaintext length; the stream is 16 bytes longer. Throws crypto_error
  // when check_arguments refuses the arguments. Key, nonce and associated data are copied.
  ccm_stream_decryptor(const bytes& key, const bytes& nonce, const std::string& adata,
                       uint64_t plain_len, output out);
  ccm_stream_decryptor(const ccm_stream_decryptor&) = delete;
  ccm_stream_decryptor& operator=(const ccm_stream_decryptor&) = delete;

  // The next bytes of the stream. Bytes past its end are counted but not used.
  void update(const uint8_t* data, size_t len);
  // The next bytes of the stream, decrypted where they lie instead of being handed to the
  // output: returns how many bytes at the start of `data` are now plaintext (the rest are tag
  // bytes or past the end). For a stream fed only this way, in pieces whose plaintext is whole
  // blocks unless it ends the plaintext; anything else throws std::logic_error.
  size_t update_in_place(uint8_t* data, size_t len);
  // Decrypts what is still held and checks the tag: crypt_ok when exactly plain_len + 16 bytes
  // came and the tag matches, crypt_tag_mismatch otherwise. Call it once.
  crypt_res_t finish();

  uint64_t received() const { return received_; }

 private:
  void run_piece(size_t len);

  const bytes key_;
  const bytes nonce_;
  const std::string adata_;
  const uint64_t plain_len_;
  output out_;
  ccm_engine engine_;
  const size_t piece_size_;
  std::unique_ptr<uint8_t[]> piece_;  // made when update first gathers bytes
  size_t held_ = 0;
  uint64_t received_ = 0;
  uint8_t tag_[CCM_FILE_TAG_LEN] = {};
};

}  // namespace qor

#endif  // QOR_CCM_STREAM_DECRYPTOR_H_
