/*
 * Builds the encryption state for one message and feeds it from an open file. The constructor and
 * reset both go through make_state, so bad arguments are refused in one place before a state is
 * created. Each file step takes its position and read size from that state, so the steps of a
 * message must run one after another.
 */
#include "ccm_engine.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>

#include "crypto_error.h"

namespace qor {
namespace {

ccm_ctx* make_state(const bytes& key, const bytes& nonce, const std::string& adata, uint64_t total,
                    int tag_len) {
  if (key.size() < CCM_KEY_LEN) throw crypto_error("key shorter than 16 bytes");
  if (nonce.size() > CCM_MAX_NONCE_LEN) throw crypto_error("nonce longer than 12 bytes");
  if (adata.size() > CCM_MAX_ADATA_LEN) throw crypto_error("associated data too long");
  if (tag_len < 4 || tag_len > 16 || tag_len % 2 != 0) throw crypto_error("invalid tag length");
  // The key length is passed as an int32_t, so a larger size is capped at INT32_MAX instead of
  // turning negative.
  ccm_ctx* ctx = ccm_crypt_init_with_key_and_file_data(
      key.get(), static_cast<int32_t>(std::min<uint64_t>(key.size(), INT32_MAX)), nonce.get(),
      static_cast<int32_t>(nonce.size()), reinterpret_cast<const uint8_t*>(adata.data()),
      static_cast<int32_t>(adata.size()), tag_len, total, "fh");
  // Every argument was checked above, so only memory can be missing.
  if (ctx == nullptr) throw std::bad_alloc();
  return ctx;
}

}  // namespace

ccm_engine::ccm_engine(const bytes& key, const bytes& nonce, const std::string& adata,
                       uint64_t total, int tag_len)
    : ctx_(make_state(key, nonce, adata, total, tag_len)) {}

ccm_ctx* ccm_engine::reset(const bytes& key, const bytes& nonce, const std::string& adata,
                           uint64_t total, int tag_len) {
  // make_state runs before the old state is released, so a throw leaves ctx_ as it was.
  ctx_.reset(make_state(key, nonce, adata, total, tag_len));
  return ctx_.get();
}

uint8_t* ccm_engine::encrypt_chunked_fh(uint8_t* /*out*/, uint8_t* buf, file& in) {
  ccm_ctx* ctx = ctx_.get();
  // Cleared first, so that the early null returns below do not leave the previous chunk's count in
  // place.
  ctx->count = 0;
  const uint64_t want = chunked_step_read_size(ctx);
  if (buf == nullptr || want == 0 || !in.is_valid()) return nullptr;
  // The state's offset decides the position, so the file may have been moved between steps.
  if (in.fseek(ctx->offset, SEEK_SET) != 0) return nullptr;
  return encrypt_chunked_read_piece(ctx, buf, read_up_to(in, buf, want));
}

uint64_t read_up_to(file& in, uint8_t* buf, uint64_t len) {
  uint64_t got = 0;
  while (got < len) {
    size_t n = in.fread(buf + got, 1, static_cast<size_t>(len - got));
    if (n == 0) break;
    got += n;
  }
  return got;
}

}  // namespace qor
