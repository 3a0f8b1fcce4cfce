#ifndef QOR_CCM_ENGINE_H_
#define QOR_CCM_ENGINE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "bytes.h"
#include "ccm.h"
#include "file.h"

namespace qor {

// Holds the engine state of one message and encrypts an open file one upload chunk at a time:
//
//   while (engine.get()->remaining > 0) {
//     uint8_t* chunk = engine.encrypt_chunked_fh(nullptr, buf, in);
//     if (chunk == nullptr) fail;            // the file ended before its declared size
//     send(chunk, engine.get()->count);
//   }
//
// Key, nonce and associated data are borrowed and must outlive the holder.
class ccm_engine {
 public:
  // Throws crypto_error for a key shorter than 16 bytes, a nonce over 12 bytes, associated data
  // over 65279 bytes or a tag length other than the even values 4 to 16.
  ccm_engine(const bytes& key, const bytes& nonce, const std::string& adata, uint64_t total,
             int tag_len);
  ccm_engine(const ccm_engine&) = delete;
  ccm_engine& operator=(const ccm_engine&) = delete;

  // Starts another message; on a refused argument it throws and keeps the current state.
  ccm_ctx* reset(const bytes& key, const bytes& nonce, const std::string& adata, uint64_t total,
                 int tag_len);
  ccm_ctx* get() const { return ctx_.get(); }

  // One file step: reads at most 20 MiB - tag_len bytes (never more than remains of the message)
  // from the state's offset into `buf` and encrypts them, appending the tag once the message is
  // complete. Returns the state's chunk buffer, holding get()->count bytes, or null with count 0
  // when the file ends before the declared size. `out` is not written.
  uint8_t* encrypt_chunked_fh(uint8_t* out, uint8_t* buf, file& in);

 private:
  struct deleter {
    void operator()(ccm_ctx* ctx) const { free_ccm_engine(ctx); }
  };
  std::unique_ptr<ccm_ctx, deleter> ctx_;
};

// Reads up to `len` bytes, going on after short reads; returns the bytes read.
uint64_t read_up_to(file& in, uint8_t* buf, uint64_t len);

}  // namespace qor

#endif  // QOR_CCM_ENGINE_H_
