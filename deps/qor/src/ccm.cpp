#include "ccm.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/types.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace qor {
namespace {

// CBC output and decrypted plaintext pass through at most this much scratch at a time, small
// enough to stay in cache between the MAC pass and the counter pass over the same bytes. A
// message's scratch also holds B0 with its associated-data section (at most 16 + 65296 bytes),
// and is no larger than that and the plaintext in whole blocks need.
constexpr uint64_t SCRATCH_SIZE = 65536;

// The CBC-MAC is one serial chain of block encryptions and bounds the speed; the counter-mode
// keystream is parallel and cheap. Pieces of this size and more run the keystream on a second
// thread alongside the MAC, handing the plaintext over slot by slot. Verification, which keeps
// no plaintext, passes it through the chunk buffer as a ring of slots; the keystream thread runs
// many slots ahead, so a late wake-up never starves the MAC. Small slots keep the MAC's wait
// for the first one short.
constexpr uint64_t PARALLEL_MIN = uint64_t{1} << 20;
constexpr uint64_t RING_SLOT = uint64_t{256} << 10;
// Decryption without a MAC splits the keystream of a large piece over this many threads, each
// part at least PARALLEL_MIN long.
constexpr uint64_t CTR_THREADS = 4;

bool valid_tag_len(int32_t t) { return t >= 4 && t <= 16 && t % 2 == 0; }

// Adds n to bytes 1-15 of a counter block as one big-endian number; byte 0 never changes.
void counter_add(uint8_t* block, uint64_t n) {
  uint64_t carry = n;
  for (int i = 15; i >= 1 && carry != 0; --i) {
    uint64_t sum = uint64_t{block[i]} + (carry & 0xff);
    block[i] = static_cast<uint8_t>(sum);
    carry = (carry >> 8) + (sum >> 8);
  }
}

uint64_t load_be64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

bool init_cipher(EVP_CIPHER_CTX** slot, const EVP_CIPHER* cipher, const uint8_t* key) {
  static const uint8_t zero_iv[16] = {};
  *slot = EVP_CIPHER_CTX_new();
  if (*slot == nullptr) return false;
  if (EVP_EncryptInit_ex(*slot, cipher, nullptr, key, zero_iv) != 1) return false;
  EVP_CIPHER_CTX_set_padding(*slot, 0);
  return true;
}

void encrypt_one_block(ccm_ctx* ctx, const uint8_t* in, uint8_t* out) {
  int outl = 0;
  EVP_EncryptUpdate(ctx->ecb, out, &outl, in, 16);
}

// XORs len bytes with the keystream of the blocks after `counter` and leaves `counter` at the
// last block used. EVP's counter mode carries over all 16 bytes, while the format's carry stops
// at byte 1, so a run is split where bytes 1-15 would wrap to zero.
void ctr_run(EVP_CIPHER_CTX* c, uint8_t* counter, const uint8_t* in, uint8_t* out, uint64_t len) {
  while (len > 0) {
    uint8_t iv[16];
    std::memcpy(iv, counter, 16);
    counter_add(iv, 1);
    uint64_t blocks = (len + 15) / 16;
    if (std::all_of(iv + 1, iv + 8, [](uint8_t b) { return b == 0xff; })) {
      uint64_t low = load_be64(iv + 8);
      if (low != 0) blocks = std::min(blocks, 0 - low);  // 2^64 - low blocks until the wrap
    }
    uint64_t n = std::min(len, blocks * 16);
    EVP_EncryptInit_ex(c, nullptr, nullptr, nullptr, iv);
    for (uint64_t done = 0; done < n;) {
      int part = static_cast<int>(std::min<uint64_t>(n - done, 1u << 30));
      int outl = 0;
      EVP_EncryptUpdate(c, out + done, &outl, in + done, part);
      done += static_cast<uint64_t>(part);
    }
    counter_add(counter, (n + 15) / 16);
    in += n;
    out += n;
    len -= n;
  }
}

void ctr_xor(ccm_ctx* ctx, const uint8_t* in, uint8_t* out, uint64_t len) {
  ctr_run(ctx->ctr, ctx->counter_block, in, out, len);
}

// Runs the CBC-MAC over len bytes (a multiple of 16, at most the scratch size); `in` may be the
// scratch buffer itself.
void cbc_mac(ccm_ctx* ctx, const uint8_t* in, uint64_t len) {
  int outl = 0;
  EVP_EncryptUpdate(ctx->cbc, ctx->scratch, &outl, in, static_cast<int>(len));
  std::memcpy(ctx->mac, ctx->scratch + len - 16, 16);
}

// The MAC over len payload bytes, the last block zero-padded.
void mac_payload(ccm_ctx* ctx, const uint8_t* in, uint64_t len) {
  const uint64_t full = len & ~uint64_t{15};
  for (uint64_t off = 0; off < full;) {
    const uint64_t n = std::min(ctx->scratch_size, full - off);
    cbc_mac(ctx, in + off, n);
    off += n;
  }
  if (full < len) {
    uint8_t pad[16] = {};
    std::memcpy(pad, in + full, len - full);
    cbc_mac(ctx, pad, 16);
  }
}

// Starts `job` on a thread of its own; false when no thread can be had.
bool start_thread(std::thread* t, std::function<void()> job) {
  try {
    *t = std::thread(std::move(job));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// B0 and the associated-data section go into the MAC before the first payload block.
void mac_header(ccm_ctx* ctx) {
  uint8_t* h = ctx->scratch;
  format_chunked_header_with_payload_length(ctx, ctx->total_len, h);
  int len = 16 + format_chunked_assoc_data(ctx, h + 16);
  cbc_mac(ctx, h, static_cast<uint64_t>(len));
}

void start_piece(ccm_ctx* ctx, uint64_t len, bool authenticate) {
  ctx->remaining -= static_cast<int64_t>(len);
  if (authenticate && ctx->state == -1) {
    mac_header(ctx);
    ctx->state = 0;
  }
}

// A short block ends the message, and so does a full one once nothing remains.
void finish_piece(ccm_ctx* ctx, uint64_t len) {
  if (len % 16 != 0 || ctx->remaining == 0) ctx->state = 1;
  encrypt_one_block(ctx, ctx->counter_block, ctx->keystream_block);
}

bool file_size(FILE* f, uint64_t* size) {
  if (fseeko(f, 0, SEEK_END) != 0) return false;
  off_t end = ftello(f);
  if (end < 0 || fseeko(f, 0, SEEK_SET) != 0) return false;
  *size = static_cast<uint64_t>(end);
  return true;
}

template <typename T>
bool put(FILE* f, const T& v) {
  return fwrite(&v, sizeof v, 1, f) == 1;
}

template <typename T>
bool get(FILE* f, T* v) {
  return fread(v, sizeof *v, 1, f) == 1;
}

// The state file always holds 20 MiB of chunk buffer; past a small record's own, zeros.
bool write_chunk_buffer(FILE* f, const ccm_ctx* ctx) {
  const size_t own = static_cast<size_t>(ctx->chunk_capacity);
  if (fwrite(ctx->chunk_buffer, 1, own, f) != own) return false;
  static const uint8_t zeros[4096] = {};
  for (size_t left = CCM_CHUNK_SIZE - own; left > 0;) {
    const size_t n = std::min(left, sizeof zeros);
    if (fwrite(zeros, 1, n, f) != n) return false;
    left -= n;
  }
  return true;
}

struct engine_deleter {
  void operator()(ccm_ctx* ctx) const { free_ccm_engine(ctx); }
};
struct free_deleter {
  void operator()(void* p) const { std::free(p); }
};

// Decrypts `in` slot by slot into `out` and runs the MAC over each slot once it holds
// plaintext. A helper thread decrypts slots ahead of the MAC; a slot nobody has taken when the
// MAC reaches it is decrypted by this thread itself, so a helper that starts late or loses its
// processor never holds the MAC up. With `ring_slots` > 0 `out` is a ring of that many slots
// (the helper stays within it), otherwise it holds the whole piece (and may be `in`). Each
// slot runs from its own counter, so either thread may take any of them; ctx's counter ends
// at the last block used.
void decrypt_and_mac_in_parallel(ccm_ctx* ctx, const uint8_t* in, uint64_t len, uint8_t* out,
                                 uint64_t ring_slots) {
  const uint64_t slots = (len + RING_SLOT - 1) / RING_SLOT;
  const uint64_t ahead = ring_slots > 0 ? ring_slots : slots;
  auto slot_out = [&](uint64_t i) { return out + (i % ahead) * RING_SLOT; };
  auto slot_len = [&](uint64_t i) { return std::min(RING_SLOT, len - i * RING_SLOT); };
  uint8_t base[16];
  std::memcpy(base, ctx->counter_block, 16);
  auto decrypt_slot = [&](EVP_CIPHER_CTX* cipher, uint64_t i) {
    uint8_t counter[16];
    std::memcpy(counter, base, 16);
    counter_add(counter, i * RING_SLOT / 16);
    ctr_run(cipher, counter, in + i * RING_SLOT, slot_out(i), slot_len(i));
  };

  std::mutex m;
  std::condition_variable cv;
  std::vector<bool> done(slots, false);
  uint64_t taken = 0;     // slots claimed for decryption, in order
  uint64_t consumed = 0;  // slots the MAC is through with
  bool stop = false;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> helper_cipher(
      EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::thread helper;
  if (helper_cipher && EVP_CIPHER_CTX_copy(helper_cipher.get(), ctx->ctr) == 1) {
    start_thread(&helper, [&] {
      std::unique_lock<std::mutex> lock(m);
      for (;;) {
        cv.wait(lock, [&] { return stop || (taken < slots && taken - consumed < ahead); });
        if (stop) return;
        const uint64_t i = taken++;
        lock.unlock();
        decrypt_slot(helper_cipher.get(), i);
        lock.lock();
        done[i] = true;
        cv.notify_all();
      }
    });
  }
  for (uint64_t i = 0; i < slots; ++i) {
    {
      std::unique_lock<std::mutex> lock(m);
      if (taken == i) {
        ++taken;
        lock.unlock();
        decrypt_slot(ctx->ctr, i);
        lock.lock();
        done[i] = true;
      }
      cv.wait(lock, [&] { return done[i]; });
    }
    mac_payload(ctx, slot_out(i), slot_len(i));
    {
      std::lock_guard<std::mutex> lock(m);
      consumed = i + 1;
    }
    cv.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(m);
    stop = true;
  }
  cv.notify_all();
  if (helper.joinable()) helper.join();
  std::memcpy(ctx->counter_block, base, 16);
  counter_add(ctx->counter_block, (len + 15) / 16);
}

// The keystream of a large piece, split over up to CTR_THREADS threads, each part under its own
// copy of the cipher from its own counter; leaves ctx's counter at the last block used. A part
// whose thread cannot be had runs on this thread.
void ctr_split(ccm_ctx* ctx, const uint8_t* in, uint8_t* out, uint64_t len) {
  const uint64_t parts = std::min(CTR_THREADS, len / PARALLEL_MIN);
  if (parts < 2) {
    ctr_xor(ctx, in, out, len);
    return;
  }
  struct part {
    uint64_t start = 0;
    uint64_t len = 0;
    uint8_t counter[16] = {};
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> cipher{nullptr,
                                                                           EVP_CIPHER_CTX_free};
    std::thread thread;
  };
  const uint64_t part_len = len / parts / 16 * 16;
  std::vector<part> work(parts);
  for (uint64_t k = 0; k < parts; ++k) {
    part& p = work[k];
    p.start = k * part_len;
    p.len = k + 1 == parts ? len - p.start : part_len;
    std::memcpy(p.counter, ctx->counter_block, 16);
    counter_add(p.counter, p.start / 16);
    if (k == 0) continue;
    p.cipher.reset(EVP_CIPHER_CTX_new());
    if (p.cipher && EVP_CIPHER_CTX_copy(p.cipher.get(), ctx->ctr) == 1) {
      start_thread(&p.thread, [&p, in, out] {
        ctr_run(p.cipher.get(), p.counter, in + p.start, out + p.start, p.len);
      });
    }
  }
  for (part& p : work) {
    if (p.thread.joinable()) continue;
    ctr_run(ctx->ctr, p.counter, in + p.start, out + p.start, p.len);
  }
  for (part& p : work) {
    if (p.thread.joinable()) p.thread.join();
  }
  std::memcpy(ctx->counter_block, work.back().counter, 16);
}

// What one step of a message of `total_len` plaintext bytes can produce: its plaintext rounded
// up to whole blocks, plus the tag, at most the 20 MiB of a full chunk.
uint64_t chunk_capacity_for(uint64_t total_len, int32_t tag_len) {
  const uint64_t blocks = total_len / 16 + (total_len % 16 != 0 ? 1 : 0);
  return std::min<uint64_t>(CCM_CHUNK_SIZE, blocks * 16 + static_cast<uint64_t>(tag_len));
}

// Scratch for B0 with the associated-data section, and for the plaintext in whole blocks, at
// most SCRATCH_SIZE of it.
uint64_t scratch_size_for(uint64_t total_len, int32_t adata_len) {
  const uint64_t header = 16 + (adata_len > 0 ? (uint64_t(adata_len) + 2 + 15) / 16 * 16 : 0);
  const uint64_t payload = std::min(SCRATCH_SIZE, (total_len + 15) / 16 * 16);
  return std::max({header, payload, uint64_t{16}});
}

// Makes room for a full 20 MiB chunk; false, with the buffer as it was, when memory is short.
bool grow_chunk_buffer(ccm_ctx* ctx) {
  if (ctx->chunk_capacity >= uint64_t{CCM_CHUNK_SIZE}) return true;
  void* grown = std::realloc(ctx->chunk_buffer, CCM_CHUNK_SIZE);
  if (grown == nullptr) return false;
  ctx->chunk_buffer = static_cast<uint8_t*>(grown);
  ctx->chunk_capacity = CCM_CHUNK_SIZE;
  return true;
}

int decrypt_range(FILE* in, FILE* out, const uint8_t* key, const uint8_t* nonce, int32_t nonce_len,
                  const uint8_t* adata, int32_t adata_len, int64_t first, int64_t last, bool seek) {
  if (nonce_len > CCM_MAX_NONCE_LEN) return -2;
  if (in == nullptr || out == nullptr) return -3;
  uint64_t size = 0;
  if (!file_size(in, &size) || size < uint64_t{CCM_FILE_TAG_LEN}) return -1;
  const int64_t plain = static_cast<int64_t>(size) - CCM_FILE_TAG_LEN;
  // The end is resolved before anything is compared, so that "to the end" is never empty.
  if (last <= 0 || last > plain - 1) last = plain - 1;
  if (first < 0) first = 0;
  if (plain == 0 || first > last) return 0;

  std::unique_ptr<ccm_ctx, engine_deleter> ctx(
      ccm_crypt_init_with_key_and_file_data(key, CCM_KEY_LEN, nonce, nonce_len, adata, adata_len,
                                            CCM_FILE_TAG_LEN, static_cast<uint64_t>(plain), "fh"));
  if (!ctx) return -3;
  std::unique_ptr<uint8_t, free_deleter> buf(static_cast<uint8_t*>(std::malloc(CCM_FILE_PIECE)));
  if (!buf) {
    fputs("malloc() read_buffer failed", stderr);
    return -3;
  }
  int64_t pos = 0;
  if (seek) {
    pos = first & ~int64_t{15};
    increment_counter(ctx.get(), static_cast<uint64_t>(pos));
  }
  if (fseeko(in, static_cast<off_t>(pos), SEEK_SET) != 0) return -1;

  int result = 0;
  while (pos <= last) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(CCM_FILE_PIECE, plain - pos));
    const size_t got = fread(buf.get(), 1, want, in);
    if (got == 0) return result != 0 ? result : -1;
    decrypt_block_into(ctx.get(), buf.get(), got, buf.get());
    const int64_t lo = std::max(first, pos);
    const int64_t hi = std::min(last + 1, pos + static_cast<int64_t>(got));
    if (lo < hi) {
      const size_t n = static_cast<size_t>(hi - lo);
      if (fwrite(buf.get() + (lo - pos), 1, n, out) != n) {
        fputs("write file failure\n", stderr);
        result = -7;
      }
    }
    pos += static_cast<int64_t>(got);
    if (got < want && pos <= last) return result != 0 ? result : -1;
  }
  return result;
}

}  // namespace

ccm_ctx* ccm_crypt_init_with_key_and_file_data(const uint8_t* key, int32_t key_len,
                                               const uint8_t* nonce, int32_t nonce_len,
                                               const uint8_t* adata, int32_t adata_len,
                                               int32_t tag_len, uint64_t total_len,
                                               const char* name) {
  if (adata_len > CCM_MAX_ADATA_LEN) {
    fputs("Invalid adatalength should be <=65279", stderr);
    return nullptr;
  }
  if (key == nullptr || key_len < CCM_KEY_LEN || nonce_len < 0 || nonce_len > CCM_MAX_NONCE_LEN ||
      (nonce_len > 0 && nonce == nullptr) || adata_len < 0 || (adata_len > 0 && adata == nullptr) ||
      !valid_tag_len(tag_len) || total_len > uint64_t{INT64_MAX}) {
    return nullptr;
  }
  ccm_ctx* ctx = new (std::nothrow) ccm_ctx();
  if (ctx == nullptr) return nullptr;
  ctx->tag_len = tag_len;
  ctx->chunk_total = CCM_CHUNK_TOTAL;
  ctx->block_size = CCM_BLOCK_SIZE;
  ctx->blocks_per_chunk = CCM_BLOCKS_PER_CHUNK;
  ctx->state = -1;
  ctx->key_len = key_len;
  ctx->nonce_len = nonce_len;
  ctx->adata_len = adata_len;
  ctx->remaining = static_cast<int64_t>(total_len);
  ctx->offset = 0;
  ctx->count = 0;
  ctx->total_len = total_len;
  ctx->key = key;
  ctx->nonce = nonce;
  ctx->adata = adata;
  ctx->name = name;
  ctx->chunk_capacity = chunk_capacity_for(total_len, tag_len);
  ctx->chunk_buffer = static_cast<uint8_t*>(std::malloc(ctx->chunk_capacity));
  ctx->scratch_size = scratch_size_for(total_len, adata_len);
  ctx->scratch = static_cast<uint8_t*>(std::malloc(ctx->scratch_size));
  if (ctx->chunk_buffer == nullptr || ctx->scratch == nullptr ||
      !init_cipher(&ctx->ctr, EVP_aes_128_ctr(), key) ||
      !init_cipher(&ctx->cbc, EVP_aes_128_cbc(), key) ||
      !init_cipher(&ctx->ecb, EVP_aes_128_ecb(), key)) {
    free_ccm_engine(ctx);
    return nullptr;
  }
  generate_chunk_counter_block(ctx, ctx->counter_block);
  encrypt_one_block(ctx, ctx->counter_block, ctx->s0);
  std::memset(ctx->mac, 0, sizeof ctx->mac);
  return ctx;
}

void free_ccm_engine(ccm_ctx* ctx) {
  if (ctx == nullptr) return;
  EVP_CIPHER_CTX_free(ctx->ctr);
  EVP_CIPHER_CTX_free(ctx->cbc);
  EVP_CIPHER_CTX_free(ctx->ecb);
  std::free(ctx->chunk_buffer);
  if (ctx->scratch != nullptr) OPENSSL_cleanse(ctx->scratch, ctx->scratch_size);
  std::free(ctx->scratch);
  OPENSSL_cleanse(ctx, sizeof *ctx);
  delete ctx;
}

void encrypt_chunked_block_into(ccm_ctx* ctx, const uint8_t* in, uint64_t len, uint8_t* out) {
  if (len == 0) return;
  start_piece(ctx, len, true);
  // The keystream thread writes `out` while the MAC reads `in`, so they must not overlap.
  std::thread keystream;
  const bool apart = out + len <= in || in + len <= out;
  if (len >= PARALLEL_MIN && apart &&
      start_thread(&keystream, [=] { ctr_xor(ctx, in, out, len); })) {
    mac_payload(ctx, in, len);
    keystream.join();
  } else {
    for (uint64_t off = 0; off < len;) {
      const uint64_t n = std::min(ctx->scratch_size, len - off);
      mac_payload(ctx, in + off, n);
      ctr_xor(ctx, in + off, out + off, n);
      off += n;
    }
  }
  finish_piece(ctx, len);
}

uint8_t* encrypt_chunked_block(ccm_ctx* ctx, const uint8_t* in, uint64_t len) {
  if (len > ctx->chunk_capacity) return nullptr;
  encrypt_chunked_block_into(ctx, in, len, ctx->chunk_buffer);
  return ctx->chunk_buffer;
}

void decrypt_block_into(ccm_ctx* ctx, const uint8_t* in, uint64_t len, uint8_t* out) {
  if (len == 0) return;
  start_piece(ctx, len, false);
  // Without a MAC to wait for, the keystream of a large piece is split over threads.
  ctr_split(ctx, in, out, len);
  finish_piece(ctx, len);
}

void decrypt_verify_block_into(ccm_ctx* ctx, const uint8_t* in, uint64_t len, uint8_t* out) {
  if (len == 0) return;
  start_piece(ctx, len, true);
  const bool apart = out == in || out + len <= in || in + len <= out;
  if (len >= PARALLEL_MIN && apart) {
    decrypt_and_mac_in_parallel(ctx, in, len, out, 0);
  } else {
    for (uint64_t off = 0; off < len;) {
      const uint64_t n = std::min(ctx->scratch_size, len - off);
      ctr_xor(ctx, in + off, out + off, n);
      mac_payload(ctx, out + off, n);
      off += n;
    }
  }
  finish_piece(ctx, len);
}

uint8_t* decrypt_block(ccm_ctx* ctx, const uint8_t* in, uint64_t len, int* state) {
  uint8_t* result = nullptr;
  if (len <= ctx->chunk_capacity) {
    decrypt_block_into(ctx, in, len, ctx->chunk_buffer);
    result = ctx->chunk_buffer;
  }
  if (state != nullptr) *state = ctx->state;
  return result;
}

void verify_tag_with_block(ccm_ctx* ctx, const uint8_t* in, uint64_t len) {
  if (len == 0) return;
  start_piece(ctx, len, true);
  const uint64_t ring_slots = ctx->chunk_capacity / RING_SLOT;
  if (len >= PARALLEL_MIN && ring_slots >= 2) {
    decrypt_and_mac_in_parallel(ctx, in, len, ctx->chunk_buffer, ring_slots);
  } else {
    for (uint64_t off = 0; off < len;) {
      const uint64_t n = std::min(ctx->scratch_size, len - off);
      ctr_xor(ctx, in + off, ctx->scratch, n);
      mac_payload(ctx, ctx->scratch, n);
      off += n;
    }
  }
  finish_piece(ctx, len);
}

void copy_chunked_tag(const ccm_ctx* ctx, uint8_t* out) {
  cBytesXorBytes(ctx->mac, ctx->s0, out, static_cast<size_t>(ctx->tag_len));
}

uint8_t* get_chunked_tag(const ccm_ctx* ctx) {
  uint8_t* tag = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(ctx->tag_len)));
  if (tag != nullptr) copy_chunked_tag(ctx, tag);
  return tag;
}

uint64_t chunked_step_read_size(const ccm_ctx* ctx) {
  if (ctx->remaining <= 0) return 0;
  return std::min<uint64_t>(uint64_t(CCM_CHUNK_SIZE - ctx->tag_len),
                            static_cast<uint64_t>(ctx->remaining));
}

uint8_t* encrypt_chunked_read_piece(ccm_ctx* ctx, const uint8_t* buf, uint64_t got) {
  const uint64_t want = chunked_step_read_size(ctx);
  ctx->count = 0;
  if (want == 0 || got != want) return nullptr;
  if (got + static_cast<uint64_t>(ctx->tag_len) > ctx->chunk_capacity) return nullptr;
  encrypt_chunked_block_into(ctx, buf, got, ctx->chunk_buffer);
  ctx->offset += got;
  ctx->count = static_cast<int64_t>(got);
  if (ctx->state == 1) {
    copy_chunked_tag(ctx, ctx->chunk_buffer + got);
    ctx->count += ctx->tag_len;
  }
  return ctx->chunk_buffer;
}

uint8_t* encrypt_chunked_fh(ccm_ctx* ctx, uint8_t* /*out*/, uint8_t* buf, FILE* in) {
  ctx->count = 0;
  const uint64_t want = chunked_step_read_size(ctx);
  if (buf == nullptr || in == nullptr || want == 0) return nullptr;
  if (fseeko(in, static_cast<off_t>(ctx->offset), SEEK_SET) != 0) return nullptr;
  const size_t got = fread(buf, 1, static_cast<size_t>(want), in);
  return encrypt_chunked_read_piece(ctx, buf, got);
}

uint8_t* encrypt_chunked(ccm_ctx* ctx, uint8_t* out, uint8_t* buf) {
  ctx->count = 0;
  if (ctx->name == nullptr) return nullptr;
  FILE* in = fopen(ctx->name, "rb");
  if (in == nullptr) return nullptr;
  uint8_t* result = encrypt_chunked_fh(ctx, out, buf, in);
  fclose(in);
  return result;
}

void increment_counter(ccm_ctx* ctx, uint64_t offset) {
  ctx->remaining -= static_cast<int64_t>(offset);
  counter_add(ctx->counter_block, offset / 16);
}

int verify_tag(const uint8_t* in, const uint8_t* /*unused*/, const uint8_t* key,
               const uint8_t* nonce, int32_t nonce_len, const uint8_t* adata, int32_t adata_len,
               int32_t tag_len, uint64_t total_len) {
  if (in == nullptr || tag_len < 0 || total_len < static_cast<uint64_t>(tag_len)) return 1;
  const uint64_t plain = total_len - static_cast<uint64_t>(tag_len);
  std::unique_ptr<ccm_ctx, engine_deleter> ctx(ccm_crypt_init_with_key_and_file_data(
      key, CCM_KEY_LEN, nonce, nonce_len, adata, adata_len, tag_len, plain, "mem"));
  if (!ctx) return -1;
  for (uint64_t off = 0; off < plain;) {
    const uint64_t n = std::min<uint64_t>(CCM_CHUNK_SIZE, plain - off);
    verify_tag_with_block(ctx.get(), in + off, n);
    off += n;
  }
  uint8_t tag[16];
  copy_chunked_tag(ctx.get(), tag);
  return CRYPTO_memcmp(tag, in + plain, static_cast<size_t>(tag_len)) == 0 ? 0 : 1;
}

int real_encrypt_fh_to_fh(FILE* in, FILE* out, const uint8_t* key, const uint8_t* nonce,
                          int32_t nonce_len, const uint8_t* adata, int32_t adata_len) {
  if (in == nullptr) return -1;
  if (nonce_len > CCM_MAX_NONCE_LEN) return -2;
  if (out == nullptr) return -3;
  uint64_t size = 0;
  if (!file_size(in, &size)) return -1;
  std::unique_ptr<ccm_ctx, engine_deleter> ctx(ccm_crypt_init_with_key_and_file_data(
      key, CCM_KEY_LEN, nonce, nonce_len, adata, adata_len, CCM_FILE_TAG_LEN, size, "fh"));
  if (!ctx) return -3;
  std::unique_ptr<uint8_t, free_deleter> buf(static_cast<uint8_t*>(std::malloc(CCM_FILE_PIECE)));
  if (!buf) {
    fputs("malloc() read_buffer failed", stderr);
    return -3;
  }
  int result = 0;
  if (size == 0) {
    // An empty file still gets its tag, so that the output always verifies.
    uint8_t tag[16];
    copy_chunked_tag(ctx.get(), tag);
    if (fwrite(tag, 1, sizeof tag, out) != sizeof tag) {
      fputs("write file failure\n", stderr);
      result = -7;
    }
  }
  while (ctx->remaining > 0) {
    const uint8_t* piece = encrypt_chunked_fh(ctx.get(), nullptr, buf.get(), in);
    if (piece == nullptr) return result != 0 ? result : -1;
    const size_t n = static_cast<size_t>(ctx->count);
    if (fwrite(piece, 1, n, out) != n) {
      fputs("write file failure\n", stderr);
      result = -7;
    }
  }
  return result;
}

int real_decrypt_fh_to_fh(FILE* in, FILE* out, const uint8_t* key, const uint8_t* nonce,
                          int32_t nonce_len, const uint8_t* adata, int32_t adata_len, int64_t first,
                          int64_t last) {
  return decrypt_range(in, out, key, nonce, nonce_len, adata, adata_len, first, last, false);
}

int real_decrypt_fh_from_position(FILE* in, FILE* out, const uint8_t* key, const uint8_t* nonce,
                                  int32_t nonce_len, const uint8_t* adata, int32_t adata_len,
                                  int64_t first, int64_t last) {
  return decrypt_range(in, out, key, nonce, nonce_len, adata, adata_len, first, last, true);
}

int save_state(const char* path, const ccm_ctx* ctx) {
  FILE* f = fopen(path, "wb");
  if (f == nullptr) return -2;
  bool ok = put(f, ctx->tag_len) && put(f, ctx->chunk_total) && put(f, ctx->block_size) &&
            put(f, ctx->blocks_per_chunk) && put(f, ctx->state) && put(f, ctx->key_len) &&
            put(f, ctx->nonce_len) && put(f, ctx->adata_len) && put(f, ctx->remaining) &&
            put(f, ctx->total_len) && put(f, ctx->offset) && put(f, ctx->count) &&
            write_chunk_buffer(f, ctx) && put(f, ctx->mac) && put(f, ctx->s0) &&
            put(f, ctx->counter_block) && put(f, ctx->keystream_block);
  ok = (fclose(f) == 0) && ok;
  return ok ? 0 : -1;
}

int load_state(const char* path, ccm_ctx* ctx) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(fopen(path, "rb"), fclose);
  if (!f) return -2;
  uint64_t size = 0;
  if (!file_size(f.get(), &size) || size != CCM_STATE_FILE_SIZE) return -1;
  int32_t tag_len, chunk_total, block_size, blocks_per_chunk, state, key_len, nonce_len, adata_len;
  int64_t remaining, count;
  uint64_t total_len, offset;
  if (!(get(f.get(), &tag_len) && get(f.get(), &chunk_total) && get(f.get(), &block_size) &&
        get(f.get(), &blocks_per_chunk) && get(f.get(), &state) && get(f.get(), &key_len) &&
        get(f.get(), &nonce_len) && get(f.get(), &adata_len) && get(f.get(), &remaining) &&
        get(f.get(), &total_len) && get(f.get(), &offset) && get(f.get(), &count))) {
    return -1;
  }
  // The record keeps its own key, nonce and associated data, so the lengths must be its own.
  if (block_size != CCM_BLOCK_SIZE || blocks_per_chunk != CCM_BLOCKS_PER_CHUNK ||
      chunk_total != CCM_CHUNK_TOTAL || tag_len != ctx->tag_len || key_len != ctx->key_len ||
      nonce_len != ctx->nonce_len || adata_len != ctx->adata_len || state < -1 || state > 1 ||
      count < 0 || count > CCM_CHUNK_SIZE || total_len > uint64_t{INT64_MAX}) {
    return -1;
  }
  uint8_t blocks[4][16];
  if (!grow_chunk_buffer(ctx) ||
      fread(ctx->chunk_buffer, 1, CCM_CHUNK_SIZE, f.get()) != size_t{CCM_CHUNK_SIZE} ||
      fread(blocks, 1, sizeof blocks, f.get()) != sizeof blocks) {
    return -1;
  }
  ctx->state = state;
  ctx->remaining = remaining;
  ctx->total_len = total_len;
  ctx->offset = offset;
  ctx->count = count;
  std::memcpy(ctx->mac, blocks[0], 16);
  std::memcpy(ctx->s0, blocks[1], 16);
  std::memcpy(ctx->counter_block, blocks[2], 16);
  std::memcpy(ctx->keystream_block, blocks[3], 16);
  // The CBC chain goes on from the stored MAC value.
  EVP_EncryptInit_ex(ctx->cbc, nullptr, nullptr, nullptr, ctx->mac);
  return 0;
}

void generate_chunk_counter_block(const ccm_ctx* ctx, uint8_t* out) {
  std::memset(out, 0, 16);
  out[0] = static_cast<uint8_t>((14 - ctx->nonce_len) % 8);
  if (ctx->nonce_len > 0) std::memcpy(out + 1, ctx->nonce, static_cast<size_t>(ctx->nonce_len));
}

void format_chunked_header_with_payload_length(const ccm_ctx* ctx, uint64_t payload_len,
                                               uint8_t* out) {
  const int n = ctx->nonce_len;
  out[0] = static_cast<uint8_t>((ctx->adata_len > 0 ? 0x40 : 0) | (((ctx->tag_len - 2) / 2) << 3) |
                                ((14 - n) % 8));
  if (n > 0) std::memcpy(out + 1, ctx->nonce, static_cast<size_t>(n));
  // Only the L = 15 - n low bytes of the length fit: it is stored modulo 2^(8L).
  for (int i = 15; i > n; --i) {
    out[i] = static_cast<uint8_t>(payload_len);
    payload_len >>= 8;
  }
}

int format_chunked_assoc_data(const ccm_ctx* ctx, uint8_t* out) {
  const int a = ctx->adata_len;
  if (a <= 0) return 0;
  if (a > CCM_MAX_ADATA_LEN) {
    fputs("Invalid adatalength should be <=65279", stderr);
    return 0;
  }
  out[0] = static_cast<uint8_t>(a >> 8);
  out[1] = static_cast<uint8_t>(a);
  std::memcpy(out + 2, ctx->adata, static_cast<size_t>(a));
  const int len = (a + 2 + 15) / 16 * 16;
  std::memset(out + 2 + a, 0, static_cast<size_t>(len - 2 - a));
  return len;
}

void format_chunked_payload(const ccm_ctx* /*ctx*/, const uint8_t* in, uint8_t* out, int len) {
  const int n = std::max(0, std::min(len, 16));
  std::memcpy(out, in, static_cast<size_t>(n));
  std::memset(out + n, 0, static_cast<size_t>(16 - n));
}

int formatting_chunked_nap(ccm_ctx* ctx, const uint8_t* in, uint8_t* out, int len) {
  if (ctx->state != -1) {
    format_chunked_payload(ctx, in, out, len);
    return 16;
  }
  format_chunked_header_with_payload_length(ctx, ctx->total_len, out);
  int n = 16 + format_chunked_assoc_data(ctx, out + 16);
  format_chunked_payload(ctx, in, out + n, len);
  ctx->state = 0;
  return n + 16;
}

void cBytesXorBytes(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t len) {
  for (size_t i = 0; i < len; ++i) out[i] = a[i] ^ b[i];
}

void aes_chunked_encrypt(const uint8_t* key, const uint8_t* in, uint8_t* out) {
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  int outl = 0;
  if (c == nullptr || EVP_EncryptInit_ex(c, EVP_aes_128_ecb(), nullptr, key, nullptr) != 1 ||
      EVP_EncryptUpdate(c, out, &outl, in, 16) != 1) {
    std::memset(out, 0, 16);
  }
  EVP_CIPHER_CTX_free(c);
}

void printhex(const uint8_t* data, size_t len) {
  fputs("hex:", stdout);
  for (size_t i = 0; i < len; ++i) {
    if (i % 80 == 0) fputs("\n", stdout);
    fprintf(stdout, "%02x", data[i]);
  }
  fputs("\n", stdout);
}

}  // namespace qor
