#ifndef QOR_CCM_H_
#define QOR_CCM_H_

// The chunked AES-128-CCM engine. It defines the encrypted file format: one CCM message over the
// whole file (ciphertext as long as the plaintext, then the tag), computed in pieces of at most
// 20 MiB so that any file streams through fixed buffers.
//
// The format is standard CCM (NIST SP 800-38C) except in three places that stored data depends on:
//  1. B0 holds the plaintext length modulo 2^(8L); longer plaintexts are not refused.
//  2. The counter is one big-endian number over bytes 1-15 of the counter block, so a carry out of
//     the counter field runs on into the nonce bytes (byte 0, the flags, never changes).
//  3. An empty plaintext runs no CBC-MAC: the tag is the first t bytes of S0 = E(A0).
//
// Pieces may have any size as long as every piece but the last is a multiple of 16 bytes.

#include <openssl/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace qor {

constexpr int32_t CCM_BLOCK_SIZE = 16;
constexpr int32_t CCM_CHUNK_SIZE = 20971520;       // chunk buffer, 20 MiB
constexpr int32_t CCM_CHUNK_TOTAL = 20971536;      // verification read, 20 MiB + 16
constexpr int32_t CCM_BLOCKS_PER_CHUNK = 1310720;  // chunk buffer in blocks
constexpr int32_t CCM_FILE_TAG_LEN = 16;           // tag length of files
constexpr int32_t CCM_FILE_PIECE = 20971504;       // plaintext piece of a file step, 20 MiB - 16
constexpr int32_t CCM_MAX_ADATA_LEN = 65279;
constexpr int32_t CCM_MAX_NONCE_LEN = 12;
constexpr int32_t CCM_KEY_LEN = 16;
// Size of the file written by save_state.
constexpr uint64_t CCM_STATE_FILE_SIZE = uint64_t{CCM_CHUNK_SIZE} + 128;

// State of one message: one key, one nonce, one plaintext length. Key, nonce and associated data
// are borrowed and must outlive the record.
struct ccm_ctx {
  int32_t tag_len;
  int32_t chunk_total;
  int32_t block_size;
  int32_t blocks_per_chunk;
  int32_t state;  // -1 start, 0 running, 1 final (the tag may be taken)
  int32_t key_len;
  int32_t nonce_len;
  int32_t adata_len;
  int64_t remaining;   // plaintext bytes not yet handed to a step
  uint64_t offset;     // file position of the next piece
  int64_t count;       // bytes produced by the last file step, tag included
  uint64_t total_len;  // plaintext length written into B0
  const uint8_t* key;
  const uint8_t* nonce;
  const uint8_t* adata;
  uint8_t counter_block[16];    // A_i of the last block processed
  uint8_t mac[16];              // running CBC-MAC value X
  uint8_t s0[16];               // E(A0), reserved for the tag
  uint8_t keystream_block[16];  // E(A_i) of the last block processed
  uint8_t* chunk_buffer;        // chunk_capacity bytes: output of the last step
  uint64_t chunk_capacity;      // the most one step of this message produces, at most 20 MiB
  const char* name;             // input path for encrypt_chunked; "fh" or "mem" otherwise

  // The block cipher: counter mode for the keystream, CBC with a zero IV for the MAC (its last
  // output block is X), and single blocks. Scratch holds CBC output and decrypted plaintext,
  // at most 64 KiB at a time, and no more than the message needs.
  EVP_CIPHER_CTX* ctr;
  EVP_CIPHER_CTX* cbc;
  EVP_CIPHER_CTX* ecb;
  uint8_t* scratch;
  uint64_t scratch_size;  // bytes at scratch
};

// A new state, or null when the arguments cannot make a message: a key shorter than 16 bytes, a
// nonce over 12 bytes, a tag length other than the even values 4 to 16, associated data over
// 65279 bytes, or no memory. Only the first 16 key bytes are used. The chunk buffer holds what
// one step of this message can produce (its plaintext rounded up to whole blocks, plus the tag,
// at most 20 MiB), so a small message costs memory in proportion to its size.
ccm_ctx* ccm_crypt_init_with_key_and_file_data(const uint8_t* key, int32_t key_len,
                                               const uint8_t* nonce, int32_t nonce_len,
                                               const uint8_t* adata, int32_t adata_len,
                                               int32_t tag_len, uint64_t total_len,
                                               const char* name);
void free_ccm_engine(ccm_ctx* ctx);

// Encrypts and authenticates a piece of at most 20 MiB; the ciphertext is at the start of the
// chunk buffer, which is returned. Null when the piece does not fit the chunk buffer.
uint8_t* encrypt_chunked_block(ccm_ctx* ctx, const uint8_t* in, uint64_t len);
// The same, writing the ciphertext to `out` (which may be `in`) instead of the chunk buffer.
void encrypt_chunked_block_into(ccm_ctx* ctx, const uint8_t* in, uint64_t len, uint8_t* out);
// Decrypts a piece of at most 20 MiB without authenticating it; the plaintext is at the start of
// the chunk buffer, which is returned (null when the piece does not fit it). Stores the state in
// *state when given.
uint8_t* decrypt_block(ccm_ctx* ctx, const uint8_t* in, uint64_t len, int* state);
// The same, writing the plaintext to `out` (which may be `in`).
void decrypt_block_into(ccm_ctx* ctx, const uint8_t* in, uint64_t len, uint8_t* out);
// Decrypts a piece into `out` (which may be `in`, or must not overlap it) and runs the CBC-MAC
// over the plaintext, in one pass: the tag of a message decrypted this way is the tag it must
// carry. The plaintext is unauthenticated until the whole message has been compared, so `out`
// must be private memory until then.
void decrypt_verify_block_into(ccm_ctx* ctx, const uint8_t* in, uint64_t len, uint8_t* out);
// Decrypts a ciphertext piece of any length into scratch memory (for large pieces the chunk
// buffer, which verification has no other use for) and runs the CBC-MAC over the plaintext.
// Produces no output.
void verify_tag_with_block(ccm_ctx* ctx, const uint8_t* in, uint64_t len);
// A malloc'd buffer of tag_len bytes, X XOR S0; the caller frees it.
uint8_t* get_chunked_tag(const ccm_ctx* ctx);
// Writes the tag_len tag bytes to `out`.
void copy_chunked_tag(const ccm_ctx* ctx, uint8_t* out);

// Bytes the next file step reads: at most 20 MiB - t, never more than remains of the message.
uint64_t chunked_step_read_size(const ccm_ctx* ctx);
// Completes a file step with the `got` bytes read into `buf`: encrypts them, advances offset,
// sets count and appends the tag when the message is complete. A read that fell short of
// chunked_step_read_size (the file shrank) fails: count is 0 and the result null.
uint8_t* encrypt_chunked_read_piece(ccm_ctx* ctx, const uint8_t* buf, uint64_t got);
// One file step on an open stream: seek to offset, read, encrypt. `out` is not written (the
// output is the returned chunk buffer, count bytes long); `buf` holds 20 MiB - t bytes. Null with
// count 0 when nothing is left to read or the read falls short.
uint8_t* encrypt_chunked_fh(ccm_ctx* ctx, uint8_t* out, uint8_t* buf, FILE* in);
// The same step on the file named by ctx->name, opened read-only for this step.
uint8_t* encrypt_chunked(ccm_ctx* ctx, uint8_t* out, uint8_t* buf);
// Skips `offset` plaintext bytes: subtracts them from remaining and advances the counter by
// offset / 16 blocks. Used to start decrypting in the middle of a message.
void increment_counter(ccm_ctx* ctx, uint64_t offset);

// Checks a message held in memory, ciphertext followed by its tag (total_len bytes in all). The
// key is 16 bytes. 0 when the tag matches, non-zero otherwise.
int verify_tag(const uint8_t* in, const uint8_t* unused, const uint8_t* key, const uint8_t* nonce,
               int32_t nonce_len, const uint8_t* adata, int32_t adata_len, int32_t tag_len,
               uint64_t total_len);

// Whole-file encryption with a 16-byte tag and a 16-byte key. 0, -1 (no input, or the input
// ended early), -2 (nonce over 12 bytes), -3 (no output, no read buffer or a refused argument),
// -7 (a write failed).
int real_encrypt_fh_to_fh(FILE* in, FILE* out, const uint8_t* key, const uint8_t* nonce,
                          int32_t nonce_len, const uint8_t* adata, int32_t adata_len);
// Decrypts an encrypted file without checking its tag and writes plaintext bytes first..last
// (a last byte of -1 or 0 means the last plaintext byte). 0, -1 (input shorter than a tag or
// ending early), -2, -3 (no input or output file, no buffer) or -7.
int real_decrypt_fh_to_fh(FILE* in, FILE* out, const uint8_t* key, const uint8_t* nonce,
                          int32_t nonce_len, const uint8_t* adata, int32_t adata_len, int64_t first,
                          int64_t last);
// Like real_decrypt_fh_to_fh, but starts reading at the block that holds the first byte.
int real_decrypt_fh_from_position(FILE* in, FILE* out, const uint8_t* key, const uint8_t* nonce,
                                  int32_t nonce_len, const uint8_t* adata, int32_t adata_len,
                                  int64_t first, int64_t last);

// The state file, in host byte order. 0 on success, -2 when the file cannot be opened, -1 when a
// field cannot be written or read or the file does not belong to a record of this shape (its
// sizes differ from the record's); a refused file leaves the record unchanged. The file always
// holds a 20 MiB chunk buffer (zeros past the record's own), and a loaded record's chunk buffer
// grows to 20 MiB, since the state may be of a longer message.
int save_state(const char* path, const ccm_ctx* ctx);
int load_state(const char* path, ccm_ctx* ctx);

// Block formatters.
void generate_chunk_counter_block(const ccm_ctx* ctx, uint8_t* out);
void format_chunked_header_with_payload_length(const ccm_ctx* ctx, uint64_t payload_len,
                                               uint8_t* out);
// Writes the associated-data section (empty without associated data) and returns its length;
// 0 for associated data over 65279 bytes.
int format_chunked_assoc_data(const ccm_ctx* ctx, uint8_t* out);
void format_chunked_payload(const ccm_ctx* ctx, const uint8_t* in, uint8_t* out, int len);
// In the start state: B0, the associated-data section and the padded block, and the state becomes
// running. Otherwise the padded block alone. Returns the bytes written (out holds 65328 bytes).
int formatting_chunked_nap(ccm_ctx* ctx, const uint8_t* in, uint8_t* out, int len);

void cBytesXorBytes(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t len);
// One AES-128 block under the first 16 bytes of key.
void aes_chunked_encrypt(const uint8_t* key, const uint8_t* in, uint8_t* out);
// Debug dump to standard output: "hex:", then the bytes as "%02x" with a new line before every
// 80th byte, then a newline. Never call it on key material.
void printhex(const uint8_t* data, size_t len);

}  // namespace qor

#endif  // QOR_CCM_H_
