/*
 * Runs authenticated encryption over files and memory buffers in bounded pieces, with a ccm_engine
 * carrying the cipher and tag state from one piece to the next. Each public function vets its
 * arguments first, then builds an engine for the plaintext length, which for encrypted input is
 * the given length less the tag. File decryption and file verification are separate passes over
 * the same input, each rewinding it, while the memory form of decrypt verifies and decrypts in one
 * call. Failures are reported as result codes.
 */
#include "crypt.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "ccm.h"
#include "ccm_engine.h"

namespace qor {
namespace {

// Checks shared by every form, in the order callers see them.
crypt_res_t check_arguments(const bytes& key, const bytes& nonce, const std::string& adata,
                            int tag_len) {
  // The nonce is tested before the key, so a call with both unusable reports crypt_bad_nonce. A
  // key longer than CCM_KEY_LEN passes. Of the tag lengths, 8 passes, while 5 (odd), 2 and 18 (out
  // of range) give crypt_bad_input.
  if (nonce.size() > CCM_MAX_NONCE_LEN) return crypt_bad_nonce;
  if (key.size() < CCM_KEY_LEN) return crypt_bad_key;
  if (adata.size() > CCM_MAX_ADATA_LEN || tag_len < 4 || tag_len > 16 || tag_len % 2 != 0) {
    return crypt_bad_input;
  }
  return crypt_ok;
}

// A read buffer of at most `limit` bytes, never longer than the `need` bytes of this file, so a
// small file costs in proportion to its size. Left uninitialised: only bytes read are used.
std::unique_ptr<uint8_t[]> read_buffer(uint64_t limit, uint64_t need) {
  // The minimum is taken in 64 bits before the cast, so a huge file length cannot be truncated to
  // a small buffer where size_t is narrower.
  return std::unique_ptr<uint8_t[]>(new uint8_t[static_cast<size_t>(std::min(limit, need))]);
}

}  // namespace

crypt_res_t encrypt(file& in, file& out, uint64_t size, const bytes& key, const bytes& nonce,
                    const std::string& adata) {
  if (!in.is_valid()) return crypt_bad_input;
  if (!out.is_valid()) return crypt_bad_output;
  if (crypt_res_t r = check_arguments(key, nonce, adata, CCM_FILE_TAG_LEN); r != crypt_ok) {
    return r;
  }
  ccm_engine engine(key, nonce, adata, size, CCM_FILE_TAG_LEN);
  ccm_ctx* ctx = engine.get();
  if (size == 0) {
    // The tag alone, so that an encrypted file always verifies and decrypts.
    uint8_t tag[CCM_FILE_TAG_LEN];
    copy_chunked_tag(ctx, tag);
    return out.fwrite(tag, 1, sizeof tag) == sizeof tag ? crypt_ok : crypt_write_failed;
  }
  auto buf = read_buffer(CCM_FILE_PIECE, size);
  // The engine reads the file itself and lowers ctx->remaining. ctx->count is the length of the
  // piece it returned, and that is what gets written. No tag is written separately here, so it has
  // to arrive within these pieces.
  while (ctx->remaining > 0) {
    const uint8_t* piece = engine.encrypt_chunked_fh(nullptr, buf.get(), in);
    // The file ended before `size` bytes: what was written can never verify.
    if (piece == nullptr) return crypt_bad_input;
    const size_t n = static_cast<size_t>(ctx->count);
    if (out.fwrite(piece, 1, n) != n) return crypt_write_failed;
  }
  return crypt_ok;
}

crypt_res_t decrypt(file& in, file& out, uint64_t size, const bytes& key, const bytes& nonce,
                    const std::string& adata) {
  if (!in.is_valid()) return crypt_bad_input;
  if (!out.is_valid()) return crypt_bad_output;
  if (crypt_res_t r = check_arguments(key, nonce, adata, CCM_FILE_TAG_LEN); r != crypt_ok) {
    return r;
  }
  // Without this test the unsigned subtraction below would wrap: a size of 10 less 16 becomes an
  // enormous plaintext length.
  if (size < uint64_t{CCM_FILE_TAG_LEN}) return crypt_bad_input;
  const uint64_t plain = size - CCM_FILE_TAG_LEN;
  ccm_engine engine(key, nonce, adata, plain, CCM_FILE_TAG_LEN);
  // A preceding verify_tag on the same handle leaves the position at the end of the ciphertext, so
  // the input is rewound here.
  if (in.fseek(0, SEEK_SET) != 0) return crypt_bad_input;
  if (plain == 0) return crypt_ok;
  auto buf = read_buffer(CCM_FILE_PIECE, plain);
  // Each piece is decrypted in place. A read shorter than asked for is not an error by itself,
  // because pos advances by what arrived and the next round asks for the rest.
  for (uint64_t pos = 0; pos < plain;) {
    const uint64_t got = read_up_to(in, buf.get(), std::min<uint64_t>(CCM_FILE_PIECE, plain - pos));
    decrypt_block_into(engine.get(), buf.get(), got, buf.get());
    // An input that ends early leaves nothing to write, which is a failed write as well.
    if (got == 0 || out.fwrite(buf.get(), 1, static_cast<size_t>(got)) != got) {
      return crypt_write_failed;
    }
    pos += got;
  }
  return crypt_ok;
}

crypt_res_t verify_tag(file& in, uint64_t size, const bytes& key, const bytes& nonce,
                       const std::string& adata) {
  if (!in.is_valid()) return crypt_bad_input;
  if (crypt_res_t r = check_arguments(key, nonce, adata, CCM_FILE_TAG_LEN); r != crypt_ok) {
    return r;
  }
  if (size < uint64_t{CCM_FILE_TAG_LEN}) return crypt_tag_mismatch;
  const uint64_t plain = size - CCM_FILE_TAG_LEN;
  ccm_engine engine(key, nonce, adata, plain, CCM_FILE_TAG_LEN);
  ccm_ctx* ctx = engine.get();

  // The stored tag XOR S0 is the MAC value the file must produce.
  uint8_t expected[CCM_FILE_TAG_LEN];
  // The tag sits behind the ciphertext, so it is fetched first and the file is then rewound for
  // the MAC pass.
  if (in.fseek(plain, SEEK_SET) != 0 ||
      read_up_to(in, expected, sizeof expected) != sizeof expected) {
    return crypt_tag_mismatch;
  }
  cBytesXorBytes(expected, ctx->s0, expected, sizeof expected);

  if (in.fseek(0, SEEK_SET) != 0) return crypt_bad_input;
  auto buf = read_buffer(CCM_CHUNK_TOTAL, plain);
  uint64_t pos = 0;
  while (pos < plain) {
    const uint64_t want = std::min<uint64_t>(CCM_CHUNK_TOTAL, plain - pos);
    const uint64_t got = read_up_to(in, buf.get(), want);
    verify_tag_with_block(ctx, buf.get(), got);
    pos += got;
    // Stopping on a short read leaves pos below plain, which the test after the loop reports as a
    // mismatch.
    if (got < want) break;
  }
  if (pos < plain) return crypt_tag_mismatch;
  // CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not reveal how
  // much of a tag matched.
  return CRYPTO_memcmp(ctx->mac, expected, sizeof expected) == 0 ? crypt_ok : crypt_tag_mismatch;
}

crypt_res_t encrypt(const bytes& in, bytes& out, const bytes& key, const bytes& nonce,
                    const std::string& adata, int tag_len) {
  if (crypt_res_t r = check_arguments(key, nonce, adata, tag_len); r != crypt_ok) return r;
  const uint64_t t = static_cast<uint64_t>(tag_len);
  if (out.size() < in.size() + t || out.get() == nullptr) return crypt_bad_output;
  ccm_engine engine(key, nonce, adata, in.size(), tag_len);
  for (uint64_t off = 0; off < in.size();) {
    const uint64_t n = std::min<uint64_t>(CCM_CHUNK_SIZE, in.size() - off);
    encrypt_chunked_block_into(engine.get(), in.get() + off, n, out.get() + off);
    off += n;
  }
  // The tag depends on the whole plaintext, so it can be copied only after the last chunk. With
  // 100 bytes in and tag_len 8 it fills offsets 100 to 107.
  copy_chunked_tag(engine.get(), out.get() + in.size());
  return crypt_ok;
}

crypt_res_t decrypt(const bytes& in, bytes& out, const bytes& key, const bytes& nonce,
                    const std::string& adata, int tag_len) {
  if (crypt_res_t r = check_arguments(key, nonce, adata, tag_len); r != crypt_ok) return r;
  const uint64_t t = static_cast<uint64_t>(tag_len);
  if (in.size() < t) return crypt_tag_mismatch;
  const uint64_t plain = in.size() - t;
  if (out.size() < plain || (plain > 0 && out.get() == nullptr)) return crypt_bad_output;
  // This overload works on raw pointers and takes the full length, tag included. It has to run
  // before the loop below, which is the first code to write to `out`.
  if (verify_tag(in.get(), nullptr, key.get(), nonce.get(), static_cast<int32_t>(nonce.size()),
                 reinterpret_cast<const uint8_t*>(adata.data()), static_cast<int32_t>(adata.size()),
                 tag_len, in.size()) != 0) {
    return crypt_tag_mismatch;
  }
  ccm_engine engine(key, nonce, adata, plain, tag_len);
  for (uint64_t off = 0; off < plain;) {
    const uint64_t n = std::min<uint64_t>(CCM_CHUNK_SIZE, plain - off);
    decrypt_block_into(engine.get(), in.get() + off, n, out.get() + off);
    off += n;
  }
  return crypt_ok;
}

}  // namespace qor
