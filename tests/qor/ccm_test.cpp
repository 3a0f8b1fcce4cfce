/*
 * Tests a streaming AES-128-CCM engine against three yardsticks: OpenSSL's CCM, a block-at-a-time
 * reference for messages where the two formats part ways, and the engine's own round trips. An
 * engine is created for one message with its total length fixed up front; pieces then go through
 * it in order, and the tag is copied out once the last piece has been processed. Later tests move
 * from memory pieces to file steps, whole-file calls with result codes, and saved state. The
 * helpers at the top build inputs and engines, and the tests compare whole byte vectors.
 */
#include "ccm.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace qor {
namespace {

using bytes_t = std::vector<uint8_t>;

// OpenSSL, the single-block helper and the file helper are tied to this key; make_engine and
// verify take another one for the tests that need a wrong or short key.
const bytes_t kKey = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                      0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
// In a counter block a nonce of n bytes fills bytes 1 to n and leaves 15 - n for the counter.
// Twelve bytes leave three, so the block counter overflows its field after 2^24 - 1 blocks.
const bytes_t kNonce12 = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xa9, 0xba, 0xcb};
// Ten bytes leave a five-byte length and counter field, which lets a message above 16 MiB still
// match standard CCM.
const bytes_t kNonce10 = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a};
// Used as associated data. Its 10 characters plus the two-byte length make 12, so the section is
// padded with four zeros to a single 16-byte block.
const std::string kUnixTime = "1700000000";

// Gives repeatable pseudo-random bytes: the same n and seed yield the same data, so a failure can
// be reproduced. Unsigned arithmetic wraps modulo 2^32 by design.
bytes_t pattern(size_t n, uint32_t seed = 1) {
  bytes_t v(n);
  uint32_t x = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the low bits of a generator modulo a power of two repeat with
    // very short periods.
    v[i] = static_cast<uint8_t>(x >> 16);
  }
  return v;
}

const uint8_t* ad_ptr(const std::string& ad) { return reinterpret_cast<const uint8_t*>(ad.data()); }

struct engine_deleter {
  // unique_ptr skips the deleter for a null pointer, so an engine that failed to initialize needs
  // no special handling.
  void operator()(ccm_ctx* c) const { free_ccm_engine(c); }
};
using engine_ptr = std::unique_ptr<ccm_ctx, engine_deleter>;

// Returns an empty pointer when the engine refuses the arguments, which the refusal test relies
// on. total is the plaintext length without the tag, and has to be known before the first piece
// because B0, the first MAC block, encodes it.
engine_ptr make_engine(const bytes_t& nonce, const std::string& ad, int tag_len, uint64_t total,
                       const bytes_t& key = kKey) {
  return engine_ptr(ccm_crypt_init_with_key_and_file_data(
      key.data(), static_cast<int32_t>(key.size()), nonce.data(),
      static_cast<int32_t>(nonce.size()), ad_ptr(ad), static_cast<int32_t>(ad.size()), tag_len,
      total, "mem"));
}

// Ciphertext followed by the tag, computed by the engine in pieces of `piece` bytes.
bytes_t engine_encrypt(const bytes_t& nonce, const std::string& ad, const bytes_t& pt, int tag_len,
                       size_t piece = CCM_FILE_PIECE) {
  engine_ptr ctx = make_engine(nonce, ad, tag_len, pt.size());
  EXPECT_TRUE(ctx);
  // EXPECT_TRUE records the failure but goes on, so this return keeps the null engine from being
  // dereferenced below.
  if (!ctx) return {};
  bytes_t out(pt.size() + tag_len);
  for (size_t off = 0; off < pt.size(); off += piece) {
    size_t n = std::min(piece, pt.size() - off);
    // The returned pointer is borrowed from the engine and is not freed here; the bytes are copied
    // out before the next call.
    const uint8_t* c = encrypt_chunked_block(ctx.get(), pt.data() + off, n);
    std::memcpy(out.data() + off, c, n);
  }
  // State 1 marks a message whose declared bytes have all been processed. With empty plaintext the
  // loop makes no call, so the state is still -1.
  EXPECT_EQ(ctx->state, pt.empty() ? -1 : 1);
  copy_chunked_tag(ctx.get(), out.data() + pt.size());
  return out;
}

// Standard AES-128-CCM from OpenSSL itself.
bytes_t openssl_ccm(const bytes_t& nonce, const std::string& ad, const bytes_t& pt, int tag_len) {
  // The order of the calls is fixed by OpenSSL's CCM mode: nonce and tag lengths first, then key
  // and nonce, then the total length, associated data and payload. The && chain stops at the first
  // refusal, so later calls don't run on a half-configured context.
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> c(EVP_CIPHER_CTX_new(),
                                                                    EVP_CIPHER_CTX_free);
  bytes_t out(pt.size() + tag_len);
  int outl = 0;
  bool ok =
      EVP_EncryptInit_ex(c.get(), EVP_aes_128_ccm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(nonce.size()),
                          nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_AEAD_SET_TAG, tag_len, nullptr) == 1 &&
      EVP_EncryptInit_ex(c.get(), nullptr, nullptr, kKey.data(), nonce.data()) == 1 &&
      EVP_EncryptUpdate(c.get(), nullptr, &outl, nullptr, static_cast<int>(pt.size())) == 1 &&
      (ad.empty() ||
       EVP_EncryptUpdate(c.get(), nullptr, &outl, ad_ptr(ad), static_cast<int>(ad.size())) == 1) &&
      EVP_EncryptUpdate(c.get(), out.data(), &outl, pt.data(), static_cast<int>(pt.size())) == 1 &&
      EVP_EncryptFinal_ex(c.get(), out.data() + outl, &outl) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_AEAD_GET_TAG, tag_len, out.data() + pt.size()) == 1;
  EXPECT_TRUE(ok) << "OpenSSL refused the message";
  return ok ? out : bytes_t{};
}

// Encrypts one block under kKey. The reference code and the keystream checks build on it, so they
// share the engine's AES but none of its counter or MAC logic.
bytes_t aes_block(const bytes_t& block) {
  bytes_t out(16);
  aes_chunked_encrypt(kKey.data(), block.data(), out.data());
  return out;
}

// The counter rule written out byte by byte: bytes 15 down to 1, byte 0 untouched.
void next_counter(bytes_t& a) {
  for (int i = 15; i >= 1; --i) {
    // A byte that did not become zero has absorbed the carry. For example, 05 ff ff ff in bytes 12
    // to 15 becomes 06 00 00 00, and byte 11 is left alone.
    if (++a[i] != 0) break;
  }
}

// The format computed one block at a time, straight from its definition, for lengths where no
// other implementation agrees with it (B0 length wrapped).
bytes_t reference_encrypt(const bytes_t& nonce, const std::string& ad, const bytes_t& pt, int t) {
  const int n = static_cast<int>(nonce.size());
  bytes_t a0(16, 0);
  // The low flag bits hold the width of the length field minus one. A 12-byte nonce leaves 3
  // bytes, giving 2; a 10-byte nonce leaves 5, giving 4.
  a0[0] = static_cast<uint8_t>((14 - n) % 8);
  std::copy(nonce.begin(), nonce.end(), a0.begin() + 1);
  bytes_t x(16, 0);
  // One CBC-MAC step: XOR the unit into the running value, then encrypt. x starts at zero, so the
  // first unit, B0, is encrypted as it is.
  auto mac = [&](const uint8_t* unit) {
    bytes_t u(16);
    for (int i = 0; i < 16; ++i) u[i] = x[i] ^ unit[i];
    x = aes_block(u);
  };
  // Empty plaintext skips both B0 and the associated data. x then stays zero, and the tag at the
  // end is just the start of S0.
  if (!pt.empty()) {
    bytes_t b0 = a0;
    // Bit 6 says that associated data follows and bits 3 to 5 hold (t - 2) / 2. With a 16-byte
    // tag, a 12-byte nonce and associated data this is 0x40 | 0x38 | 2 = 0x7a.
    b0[0] = static_cast<uint8_t>((ad.empty() ? 0 : 0x40) | (((t - 2) / 2) << 3) | ((14 - n) % 8));
    uint64_t p = pt.size();
    // Writes the length big-endian into the bytes after the nonce and drops whatever does not fit.
    // For n = 12 and 2^24 bytes, the three bytes written are all zero.
    for (int i = 15; i > n; --i, p >>= 8) b0[i] = static_cast<uint8_t>(p);
    mac(b0.data());
    if (!ad.empty()) {
      // Rounds the two-byte length prefix plus the data up to whole blocks: 14 bytes of associated
      // data fill 16 exactly, while 15 need 32. The vector is zeroed first, which supplies the
      // padding.
      bytes_t section((2 + ad.size() + 15) / 16 * 16, 0);
      section[0] = static_cast<uint8_t>(ad.size() >> 8);
      section[1] = static_cast<uint8_t>(ad.size());
      std::copy(ad.begin(), ad.end(), section.begin() + 2);
      for (size_t i = 0; i < section.size(); i += 16) mac(section.data() + i);
    }
  }
  bytes_t out(pt.size() + t);
  bytes_t a = a0;
  for (size_t off = 0; off < pt.size(); off += 16) {
    size_t b = std::min<size_t>(16, pt.size() - off);
    bytes_t block(16, 0);
    std::copy(pt.begin() + off, pt.begin() + off + b, block.begin());
    mac(block.data());
    // Stepping before encrypting gives the first data block counter 1. Counter 0, that is A0, is
    // reserved for masking the tag.
    next_counter(a);
    bytes_t s = aes_block(a);
    for (size_t i = 0; i < b; ++i) out[off + i] = pt[off + i] ^ s[i];
  }
  bytes_t s0 = aes_block(a0);
  // The tag is the first t bytes of the final MAC value XORed with S0, the encryption of A0.
  for (int i = 0; i < t; ++i) out[pt.size() + i] = x[i] ^ s0[i];
  return out;
}

// msg is ciphertext with the tag at its end, and msg.size() counts both. A result of 0 means the
// tag matched.
int verify(const bytes_t& msg, const bytes_t& nonce, const std::string& ad, int t,
           const bytes_t& key = kKey) {
  return verify_tag(msg.data(), nullptr, key.data(), nonce.data(),
                    static_cast<int32_t>(nonce.size()), ad_ptr(ad), static_cast<int32_t>(ad.size()),
                    t, msg.size());
}

// Decrypts without comparing the tag, so callers pair it with verify. msg must be at least t bytes
// long, otherwise the subtraction below wraps around.
bytes_t engine_decrypt(const bytes_t& msg, const bytes_t& nonce, const std::string& ad, int t) {
  size_t p = msg.size() - t;
  engine_ptr ctx = make_engine(nonce, ad, t, p);
  bytes_t out(p);
  for (size_t off = 0; off < p; off += CCM_FILE_PIECE) {
    size_t n = std::min<size_t>(CCM_FILE_PIECE, p - off);
    // 7 is none of the states these tests expect (-1, 0 and 1), so the comparison below fails if
    // the call leaves the output parameter unwritten.
    int state = 7;
    const uint8_t* plain = decrypt_block(ctx.get(), msg.data() + off, n, &state);
    EXPECT_EQ(state, ctx->state);
    std::memcpy(out.data() + off, plain, n);
  }
  return out;
}

// One message shape: nonce, plaintext and tag lengths in bytes.
struct standard_case {
  size_t nonce_len;
  size_t len;
  int tag_len;
};

TEST(CcmEngine, EqualsStandardCcmForMessagesItCanExpress) {
  // The lengths sit on edges: around one block, at 2^24 - 1, which is the largest value three
  // length bytes can hold, and around 20971504. Shorter nonces and tags exercise the flag bits in
  // B0.
  const standard_case cases[] = {
      {12, 1, 16},        {12, 15, 16},       {12, 16, 16},       {12, 17, 16},
      {12, 16777215, 16}, {10, 20971504, 16}, {10, 20971505, 16}, {10, 20971504 + 48, 14},
      {10, 100, 14},      {12, 33, 4},        {7, 1000, 8},       {12, 4095, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "n=" << c.nonce_len << " p=" << c.len << " t=" << c.tag_len);
    // The mixed conditional produces a temporary vector; binding it to a const reference keeps it
    // alive for the whole iteration.
    const bytes_t& nonce = c.nonce_len == 12 ? kNonce12
                           : c.nonce_len == 10
                               ? kNonce10
                               : bytes_t(kNonce12.begin(), kNonce12.begin() + c.nonce_len);
    bytes_t pt = pattern(c.len, static_cast<uint32_t>(c.len));
    bytes_t mine = engine_encrypt(nonce, kUnixTime, pt, c.tag_len);
    EXPECT_TRUE(mine == openssl_ccm(nonce, kUnixTime, pt, c.tag_len));
    EXPECT_EQ(verify(mine, nonce, kUnixTime, c.tag_len), 0);
    EXPECT_TRUE(engine_decrypt(mine, nonce, kUnixTime, c.tag_len) == pt);
  }
}

TEST(CcmEngine, AssociatedDataSectionOfEveryShortLength) {
  bytes_t pt = pattern(33);
  for (int a = 0; a <= 64; ++a) {
    SCOPED_TRACE(a);
    // Lengths 0 to 64 cross the padding edges at 14/15, 30/31, 46/47 and 62/63, where the two-byte
    // prefix pushes the section into another block. The largest section, 80 bytes, fits the
    // 128-byte buffer.
    std::string ad(static_cast<size_t>(a), '\0');
    for (int i = 0; i < a; ++i) ad[i] = static_cast<char>('0' + i % 10);
    engine_ptr ctx = make_engine(kNonce12, ad, 16, pt.size());
    uint8_t section[128];
    EXPECT_EQ(format_chunked_assoc_data(ctx.get(), section), a == 0 ? 0 : (a + 2 + 15) / 16 * 16);
    uint8_t b0[16];
    format_chunked_header_with_payload_length(ctx.get(), pt.size(), b0);
    // Without associated data the section is empty and the flag in B0 must be clear as well; the
    // two have to agree or the MAC input is ambiguous.
    EXPECT_EQ((b0[0] & 0x40) != 0, a > 0);
    EXPECT_TRUE(engine_encrypt(kNonce12, ad, pt, 16) == openssl_ccm(kNonce12, ad, pt, 16));
  }
}

TEST(CcmEngine, FormatterBringsTheHeaderWithTheFirstBlockOnly) {
  engine_ptr ctx = make_engine(kNonce12, kUnixTime, 16, 20);
  bytes_t pt = pattern(20);
  uint8_t out[65328];
  // 48 bytes come back for 16 bytes of input: B0, one block of associated data and one of
  // plaintext.
  ASSERT_EQ(formatting_chunked_nap(ctx.get(), pt.data(), out, 16), 16 + 16 + 16);
  uint8_t b0[16];
  format_chunked_header_with_payload_length(ctx.get(), 20, b0);
  EXPECT_EQ(std::memcmp(out, b0, 16), 0);
  EXPECT_EQ(out[16], 0);
  EXPECT_EQ(out[17], 10);
  EXPECT_EQ(std::memcmp(out + 18, kUnixTime.data(), 10), 0);
  EXPECT_EQ(std::memcmp(out + 32, pt.data(), 16), 0);
  // State 0 means the header has gone out but the message is not finished. The next call therefore
  // returns plaintext alone.
  EXPECT_EQ(ctx->state, 0);
  // The last 4 bytes are padded to a full 16-byte block; the check two lines below confirms that
  // the other 12 are zero rather than left over from the first call.
  ASSERT_EQ(formatting_chunked_nap(ctx.get(), pt.data() + 16, out, 4), 16);
  EXPECT_EQ(std::memcmp(out, pt.data() + 16, 4), 0);
  EXPECT_THAT(std::vector<uint8_t>(out + 4, out + 16), testing::Each(0));
}

TEST(CcmEngine, EmptyPlaintextTagIsTheFirstBytesOfS0) {
  for (int t : {4, 14, 16}) {
    // Both associated data values must give the same tag, since neither enters the MAC when there
    // is no plaintext.
    for (const std::string& ad : {std::string(), kUnixTime}) {
      engine_ptr ctx = make_engine(kNonce12, ad, t, 0);
      bytes_t a0(16);
      generate_chunk_counter_block(ctx.get(), a0.data());
      bytes_t s0 = aes_block(a0);
      bytes_t msg = engine_encrypt(kNonce12, ad, {}, t);
      EXPECT_TRUE(msg == bytes_t(s0.begin(), s0.begin() + t));
      EXPECT_TRUE(msg == reference_encrypt(kNonce12, ad, {}, t));
      EXPECT_EQ(verify(msg, kNonce12, ad, t), 0);
    }
  }
}

TEST(CcmEngine, LengthOf16MiBWrapsToZeroInB0AndStillRoundTrips) {
  const size_t len = 16777216;
  engine_ptr ctx = make_engine(kNonce12, kUnixTime, 16, len);
  uint8_t b0[16];
  format_chunked_header_with_payload_length(ctx.get(), len, b0);
  EXPECT_EQ(b0[13], 0);
  EXPECT_EQ(b0[14], 0);
  EXPECT_EQ(b0[15], 0);
  // This is 0x7a. The flags stay intact even though the length wraps.
  EXPECT_EQ(b0[0], 0x40 | (7 << 3) | 2);

  bytes_t pt = pattern(len, 7);
  bytes_t msg = engine_encrypt(kNonce12, kUnixTime, pt, 16);
  // OpenSSL is not used as the yardstick here because 2^24 does not fit the three-byte length
  // field of a 12-byte nonce.
  EXPECT_TRUE(msg == reference_encrypt(kNonce12, kUnixTime, pt, 16));
  EXPECT_EQ(verify(msg, kNonce12, kUnixTime, 16), 0);
  EXPECT_TRUE(engine_decrypt(msg, kNonce12, kUnixTime, 16) == pt);
}

// One call of increment_counter: the counter block before it, the distance in bytes rather than
// blocks, and the block expected after it.
struct counter_case {
  const char* name;
  bytes_t before;
  uint64_t offset;
  bytes_t after;
};

// Builds a counter block in layers: fill everywhere, then flags in byte 0, then the listed bytes.
// The flags survive a fill of 0xff, as the wrap cases need.
bytes_t block_with(uint8_t flags, std::initializer_list<std::pair<int, uint8_t>> bytes_at,
                   uint8_t fill = 0) {
  bytes_t b(16, fill);
  b[0] = flags;
  for (auto [i, v] : bytes_at) b[i] = v;
  return b;
}

TEST(CcmEngine, CounterCarryRunsIntoTheNonceButNeverIntoTheFlags) {
  const counter_case cases[] = {
      {"carry into nonce byte 12", block_with(2, {{12, 0x05}, {13, 0xff}, {14, 0xff}, {15, 0xff}}),
       16, block_with(2, {{12, 0x06}})},
      {"carry chain through FF nonce bytes",
       block_with(2, {{11, 0x7f}, {12, 0xff}, {13, 0xff}, {14, 0xff}, {15, 0xff}}), 16,
       block_with(2, {{11, 0x80}})},
      {"bytes 1-15 all FF wrap to zero", block_with(2, {}, 0xff), 16, block_with(2, {})},
      {"2^24 blocks from A0", block_with(2, {}), uint64_t{16} << 24, block_with(2, {{12, 0x01}})},
      {"partial block rounds down", block_with(4, {{15, 0x01}}), 47, block_with(4, {{15, 0x03}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine_ptr ctx = make_engine(kNonce12, kUnixTime, 16, 1000);
    // Overwrites the counter directly, so a carry can be reached without streaming the many blocks
    // that would lead up to it.
    std::memcpy(ctx->counter_block, c.before.data(), 16);
    increment_counter(ctx.get(), c.offset);
    EXPECT_TRUE(bytes_t(ctx->counter_block, ctx->counter_block + 16) == c.after);
    // remaining drops by the full byte offset, even where the counter rounds down: an offset of 47
    // moves two blocks but leaves 953. It is signed, and the 2^28-byte jump takes it below zero.
    EXPECT_EQ(ctx->remaining, 1000 - static_cast<int64_t>(c.offset));
  }
}

TEST(CcmEngine, KeystreamFollowsTheCounterRuleAcrossEveryCarryBoundary) {
  // The starts differ in how far the carry travels. The first reaches byte 12 on its third block,
  // the second byte 11 on its second, the third wraps bytes 1 to 15 on its fourth, and the last
  // stops at byte 8 on its first.
  const bytes_t starts[] = {
      block_with(2, {{12, 0x05}, {13, 0xff}, {14, 0xff}, {15, 0xfd}}),              // L field
      block_with(2, {{11, 0x01}, {12, 0xff}, {13, 0xff}, {14, 0xff}, {15, 0xfe}}),  // 32-bit word
      [] {
        bytes_t b = block_with(2, {}, 0xff);
        b[15] = 0xfc;
        return b;
      }(),  // bytes 1-15 wrap: a plain 128-bit counter would change the flags byte
      [] {
        bytes_t b = block_with(2, {}, 0xff);
        b[8] = 0x00;
        return b;
      }(),
  };
  for (const bytes_t& start : starts) {
    engine_ptr ctx = make_engine(kNonce12, kUnixTime, 16, 1000);
    std::memcpy(ctx->counter_block, start.data(), 16);
    // Decrypting zeros returns the bare keystream, since XOR with zero changes nothing. 101 bytes
    // make six full blocks and a 5-byte tail, enough to pass the carry in each start.
    bytes_t zeros(16 * 6 + 5, 0);
    const uint8_t* ks = decrypt_block(ctx.get(), zeros.data(), zeros.size(), nullptr);
    bytes_t a = start;
    for (size_t off = 0; off < zeros.size(); off += 16) {
      next_counter(a);
      bytes_t s = aes_block(a);
      size_t n = std::min<size_t>(16, zeros.size() - off);
      EXPECT_EQ(std::memcmp(ks + off, s.data(), n), 0) << "block " << off / 16;
    }
    // The engine keeps the last counter used, not the next one, together with its keystream block,
    // even when only part of that block was consumed.
    EXPECT_TRUE(bytes_t(ctx->counter_block, ctx->counter_block + 16) == a);
    EXPECT_TRUE(bytes_t(ctx->keystream_block, ctx->keystream_block + 16) == aes_block(a));
  }
}

// 2^24 blocks and more: the counter carries into nonce byte 12 on a real message. Streamed in
// file-sized pieces through encryption, verification and decryption side by side.
TEST(CcmEngine, MessageLongerThanTheCounterFieldCarriesAndRoundTrips) {
  // This is 2^24 + 3 blocks, the last holding 8 bytes.
  const uint64_t len = (uint64_t{16} << 24) + 40;
  engine_ptr enc = make_engine(kNonce12, kUnixTime, 16, len);
  engine_ptr ver = make_engine(kNonce12, kUnixTime, 16, len);
  engine_ptr dec = make_engine(kNonce12, kUnixTime, 16, len);
  engine_ptr one_pass = make_engine(kNonce12, kUnixTime, 16, len);
  bytes_t a0(16);
  generate_chunk_counter_block(enc.get(), a0.data());
  bytes_t pt(CCM_FILE_PIECE), ct(CCM_FILE_PIECE), opened(CCM_FILE_PIECE);
  // Mismatches are gathered in one flag and reported once at the end. Because && short-circuits,
  // dec stops advancing after the first mismatch, so later pieces say nothing more about it.
  bool same = true;
  for (uint64_t off = 0; off < len; off += CCM_FILE_PIECE) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(CCM_FILE_PIECE, len - off));
    for (size_t i = 0; i < n; ++i) pt[i] = static_cast<uint8_t>((off + i) * 131 >> 3);
    std::memcpy(ct.data(), encrypt_chunked_block(enc.get(), pt.data(), n), n);
    // The verifying engine is fed ciphertext, yet its MAC must equal the encrypting engine's,
    // which was built from plaintext.
    verify_tag_with_block(ver.get(), ct.data(), n);
    same = same && std::memcmp(decrypt_block(dec.get(), ct.data(), n, nullptr), pt.data(), n) == 0;
    decrypt_verify_block_into(one_pass.get(), ct.data(), n, opened.data());
    same = same && std::memcmp(opened.data(), pt.data(), n) == 0;
    if (off + n == len) {
      // The last five blocks run under counters 2^24 - 1 (bytes 13-15 all FF) up to 2^24 + 3:
      // from the second of them on, nonce byte 12 carries the overflow.
      bytes_t a = a0;
      a[13] = a[14] = a[15] = 0xff;
      for (size_t b = 0; b < 5; ++b) {
        bytes_t s = aes_block(a);
        // The tail is four full blocks and one of 8 bytes, 4 * 16 + 8 = 72, so the five blocks
        // start at n - 72. The final piece must be at least that long.
        size_t at = n - 72 + b * 16;
        size_t m = std::min<size_t>(16, n - at);
        for (size_t i = 0; i < m; ++i) EXPECT_EQ(ct[at + i], pt[at + i] ^ s[i]) << b;
        if (b + 1 < 5) next_counter(a);
      }
      EXPECT_TRUE(bytes_t(enc->counter_block, enc->counter_block + 16) == a);
      // Byte 12 holds the last nonce byte, 0xcb, and the overflow turns it into 0xcc.
      EXPECT_EQ(enc->counter_block[12], a0[12] + 1);
    }
  }
  EXPECT_TRUE(same);
  EXPECT_EQ(enc->state, 1);
  EXPECT_EQ(ver->state, 1);
  EXPECT_EQ(std::memcmp(enc->mac, ver->mac, 16), 0);
  EXPECT_EQ(std::memcmp(enc->mac, one_pass->mac, 16), 0);
}

TEST(CcmEngine, PieceBoundariesDoNotChangeTheBytes) {
  bytes_t pt = pattern((1 << 20) + 5, 3);
  bytes_t whole = engine_encrypt(kNonce10, kUnixTime, pt, 14, pt.size());
  // These sizes are multiples of 16, so a short block occurs only at the end of the message, where
  // padding belongs. The total leaves a 5-byte tail.
  for (size_t piece : {size_t{16}, size_t{4096}, size_t{65536 + 16}, size_t{1 << 20}}) {
    SCOPED_TRACE(piece);
    EXPECT_TRUE(engine_encrypt(kNonce10, kUnixTime, pt, 14, piece) == whole);

    engine_ptr ctx = make_engine(kNonce10, kUnixTime, 14, pt.size());
    for (size_t off = 0; off < pt.size(); off += piece) {
      verify_tag_with_block(ctx.get(), whole.data() + off, std::min(piece, pt.size() - off));
    }
    bytes_t tag(14);
    copy_chunked_tag(ctx.get(), tag.data());
    EXPECT_TRUE(std::equal(tag.begin(), tag.end(), whole.end() - 14));

    // Decryption and MAC in one pass, in place: the plaintext and the tag it must carry.
    engine_ptr one_pass = make_engine(kNonce10, kUnixTime, 14, pt.size());
    bytes_t opened(whole.begin(), whole.end() - 14);
    for (size_t off = 0; off < pt.size(); off += piece) {
      const size_t n = std::min(piece, pt.size() - off);
      // Input and output are the same memory, so the ciphertext is overwritten as it is read; the
      // tag check below shows the MAC still comes out right.
      decrypt_verify_block_into(one_pass.get(), opened.data() + off, n, opened.data() + off);
    }
    EXPECT_TRUE(opened == pt);
    copy_chunked_tag(one_pass.get(), tag.data());
    EXPECT_TRUE(std::equal(tag.begin(), tag.end(), whole.end() - 14));
  }
  EXPECT_TRUE(whole == openssl_ccm(kNonce10, kUnixTime, pt, 14));
}

// A small message must not cost a 20 MiB buffer: the chunk buffer holds one step's output of
// this message (plaintext in whole blocks, plus the tag) and refuses pieces beyond it.
TEST(CcmEngine, ChunkBufferIsSizedForTheMessage) {
  // Capacity is the plaintext rounded up to 16 plus the tag: 17 bytes give 32 + 16 = 48, and 100
  // bytes with a 4-byte tag give 112 + 4 = 116. Large totals stop at CCM_CHUNK_SIZE.
  const struct {
    uint64_t total;
    int tag_len;
    uint64_t capacity;
  } cases[] = {
      {0, 16, 16},
      {1, 16, 32},
      {16, 16, 32},
      {17, 16, 48},
      {100, 4, 116},
      {CCM_FILE_PIECE, 16, CCM_CHUNK_SIZE},
      {uint64_t{1} << 30, 16, CCM_CHUNK_SIZE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    engine_ptr ctx = make_engine(kNonce12, kUnixTime, c.tag_len, c.total);
    ASSERT_TRUE(ctx);
    EXPECT_EQ(ctx->chunk_capacity, c.capacity);
    // Scratch memory may not exceed the chunk buffer, except that tiny messages are allowed up to
    // 32 bytes.
    EXPECT_LE(ctx->scratch_size, std::max<uint64_t>(c.capacity, 32));
    if (c.capacity < uint64_t{CCM_CHUNK_SIZE}) {
      bytes_t too_long(c.capacity + 1);
      EXPECT_EQ(encrypt_chunked_block(ctx.get(), too_long.data(), too_long.size()), nullptr);
      EXPECT_EQ(decrypt_block(ctx.get(), too_long.data(), too_long.size(), nullptr), nullptr);
    }
    if (c.total > 0 && c.total <= CCM_FILE_PIECE) {
      bytes_t pt = pattern(static_cast<size_t>(c.total), 4);
      // Uses a fresh engine, so the encryption does not depend on what the refused calls did to
      // ctx.
      engine_ptr step = make_engine(kNonce12, kUnixTime, c.tag_len, c.total);
      const uint8_t* ct = encrypt_chunked_block(step.get(), pt.data(), pt.size());
      ASSERT_NE(ct, nullptr);
      bytes_t msg(ct, ct + pt.size());
      msg.resize(pt.size() + c.tag_len);
      copy_chunked_tag(step.get(), msg.data() + pt.size());
      EXPECT_EQ(verify(msg, kNonce12, kUnixTime, c.tag_len), 0);
    }
  }
}

TEST(CcmEngine, ChangingAnyInputByteFailsVerification) {
  bytes_t pt = pattern(1000, 5);
  bytes_t msg = engine_encrypt(kNonce12, kUnixTime, pt, 16);
  ASSERT_EQ(verify(msg, kNonce12, kUnixTime, 16), 0);

  // Positions 0, 500 and 999 lie in the ciphertext; 1000 and 1015 are the first and last bytes of
  // the tag.
  for (size_t at : {size_t{0}, size_t{500}, size_t{999}, size_t{1000}, size_t{1015}}) {
    bytes_t bad = msg;
    bad[at] ^= 0x01;
    EXPECT_NE(verify(bad, kNonce12, kUnixTime, 16), 0) << "message byte " << at;
  }
  bytes_t nonce = kNonce12;
  nonce[11] ^= 0x80;
  EXPECT_NE(verify(msg, nonce, kUnixTime, 16), 0);
  EXPECT_NE(verify(msg, kNonce12, "1700000001", 16), 0);
  bytes_t key = kKey;
  key[0] ^= 1;
  EXPECT_NE(verify(msg, kNonce12, kUnixTime, 16, key), 0);
  // Dropping the last byte shifts the whole tag window by one, so ciphertext is taken for tag. The
  // 15-byte message below is shorter than the tag itself and must be refused too.
  bytes_t cut(msg.begin(), msg.end() - 1);
  EXPECT_NE(verify(cut, kNonce12, kUnixTime, 16), 0);
  EXPECT_NE(verify(bytes_t(msg.begin(), msg.begin() + 15), kNonce12, kUnixTime, 16), 0);
}

TEST(CcmEngine, RefusesArgumentsThatCannotMakeAMessage) {
  const bytes_t short_key(kKey.begin(), kKey.begin() + 15);
  EXPECT_FALSE(make_engine(kNonce12, kUnixTime, 16, 10, short_key));
  bytes_t nonce13 = kNonce12;
  nonce13.push_back(0);
  EXPECT_FALSE(make_engine(nonce13, kUnixTime, 16, 10));
  // 65279 is the longest associated data whose length CCM encodes in two bytes; from 65280 on the
  // standard switches to a longer prefix, which the engine does not accept.
  EXPECT_FALSE(make_engine(kNonce12, std::string(65280, 'a'), 16, 10));
  EXPECT_TRUE(make_engine(kNonce12, std::string(65279, 'a'), 16, 10));
  // Runs past both ends of the range, so negative, zero, odd and oversized tag lengths are all
  // tried. Valid ones are even, from 4 to 16.
  for (int t = -1; t <= 18; ++t) {
    EXPECT_EQ(static_cast<bool>(make_engine(kNonce12, kUnixTime, t, 10)),
              t >= 4 && t <= 16 && t % 2 == 0)
        << "tag length " << t;
  }
}

TEST(CcmEngine, LongestAssociatedDataRoundTrips) {
  std::string ad(65279, 'q');
  bytes_t pt = pattern(100);
  bytes_t msg = engine_encrypt(kNonce12, ad, pt, 16);
  EXPECT_TRUE(msg == openssl_ccm(kNonce12, ad, pt, 16));
}

// Supplies input files for the step functions. Members are destroyed in reverse order, so the open
// streams in files_ are closed before dir_ goes away.
class CcmFileStep : public testing::Test {
 protected:
  FILE* write_temp(const std::string& name, const bytes_t& content) {
    path_ = dir_.file(name);
    testing_support::write_file(path_, std::string(content.begin(), content.end()));
    FILE* f = fopen(path_.c_str(), "rb");
    // files_ owns the stream, so the pointer returned here must not be closed by the test. Reading
    // starts at the beginning of the file.
    files_.emplace_back(f, fclose);
    return f;
  }
  testing_support::temp_dir dir_;
  std::string path_;
  std::vector<std::unique_ptr<FILE, int (*)(FILE*)>> files_;
};

TEST_F(CcmFileStep, GrownFileStopsAtTheDeclaredLength) {
  bytes_t content = pattern(1500);
  FILE* f = write_temp("grown", content);
  bytes_t declared(content.begin(), content.begin() + 1000);
  // The engine is told 1000 bytes while the file holds 1500, as if the file had grown after it was
  // measured.
  engine_ptr ctx = make_engine(kNonce12, kUnixTime, 16, declared.size());
  bytes_t buf(CCM_FILE_PIECE);
  const uint8_t* out = encrypt_chunked_fh(ctx.get(), nullptr, buf.data(), f);
  ASSERT_NE(out, nullptr);
  // The final step appends the tag to the ciphertext, so count is 1000 + 16. A further call has
  // nothing left to do and returns null with count 0.
  ASSERT_EQ(ctx->count, 1016);
  EXPECT_EQ(ctx->remaining, 0);
  EXPECT_TRUE(bytes_t(out, out + 1016) == openssl_ccm(kNonce12, kUnixTime, declared, 16));
  EXPECT_EQ(encrypt_chunked_fh(ctx.get(), nullptr, buf.data(), f), nullptr);
  EXPECT_EQ(ctx->count, 0);
}

TEST_F(CcmFileStep, ShrunkFileFailsInsteadOfRepeatingTheLastPiece) {
  bytes_t content = pattern(CCM_FILE_PIECE + 50);
  FILE* f = write_temp("shrunk", content);
  // Declares 100 bytes after the first piece where the file has only 50.
  engine_ptr ctx = make_engine(kNonce12, kUnixTime, 16, CCM_FILE_PIECE + 100);
  bytes_t buf(CCM_FILE_PIECE);
  ASSERT_NE(encrypt_chunked_fh(ctx.get(), nullptr, buf.data(), f), nullptr);
  // No tag is included yet, since this is not the last step of the message.
  EXPECT_EQ(ctx->count, CCM_FILE_PIECE);
  // Tried twice, because the second call starts at the end of the file. Both must fail and leave
  // remaining at 100, so a short read is not counted as progress.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(encrypt_chunked_fh(ctx.get(), nullptr, buf.data(), f), nullptr);
    EXPECT_EQ(ctx->count, 0);
    EXPECT_EQ(ctx->remaining, 100);
  }
}

TEST_F(CcmFileStep, NamedFileStepsMatchTheWholeMessage) {
  bytes_t content = pattern(CCM_FILE_PIECE + 33, 9);
  write_temp("named", content);
  engine_ptr ctx = make_engine(kNonce12, kUnixTime, 16, content.size());
  // name is a plain pointer into path_, which belongs to the fixture and outlives the engine.
  // path_ must not be changed while the loop runs.
  ctx->name = path_.c_str();
  bytes_t buf(CCM_FILE_PIECE), got;
  while (ctx->remaining > 0) {
    const uint8_t* out = encrypt_chunked(ctx.get(), nullptr, buf.data());
    ASSERT_NE(out, nullptr);
    // count is the size of this step's output, so the last step also brings the 16-byte tag and no
    // separate tag copy is needed.
    got.insert(got.end(), out, out + ctx->count);
  }
  EXPECT_EQ(got.size(), content.size() + 16);
  EXPECT_TRUE(got == engine_encrypt(kNonce12, kUnixTime, content, 16));
}

std::unique_ptr<FILE, int (*)(FILE*)> temp_stream() { return {tmpfile(), fclose}; }

// Reads from the start whatever the current position, and leaves the stream at its end. c stays an
// int so that a 0xff byte is not mistaken for EOF.
bytes_t read_all(FILE* f) {
  bytes_t v;
  rewind(f);
  int c;
  while ((c = fgetc(f)) != EOF) v.push_back(static_cast<uint8_t>(c));
  return v;
}

// Passes null streams through unchanged, which the result code test uses.
int encrypt_file(FILE* in, FILE* out, const bytes_t& nonce = kNonce12) {
  return real_encrypt_fh_to_fh(in, out, kKey.data(), nonce.data(),
                               static_cast<int32_t>(nonce.size()), ad_ptr(kUnixTime),
                               static_cast<int32_t>(kUnixTime.size()));
}

TEST(CcmWholeFile, EncryptsAndDecryptsRanges) {
  for (size_t len : {size_t{0}, size_t{1}, size_t{17}, size_t{CCM_FILE_PIECE} + 33}) {
    SCOPED_TRACE(len);
    bytes_t pt = pattern(len, 11);
    auto in = temp_stream(), enc = temp_stream();
    if (!pt.empty()) fwrite(pt.data(), 1, pt.size(), in.get());
    // After fwrite the input stands at its end, so this also requires the call to encrypt from the
    // beginning.
    ASSERT_EQ(encrypt_file(in.get(), enc.get()), 0);
    fflush(enc.get());
    EXPECT_TRUE(read_all(enc.get()) == engine_encrypt(kNonce12, kUnixTime, pt, 16));

    const int64_t last = static_cast<int64_t>(len) - 1;
    // A range ending one past the last byte, or further, is cut to the end.
    const std::pair<int64_t, int64_t> ranges[] = {
        {0, -1},   {0, 0},        {5, 20},       {CCM_FILE_PIECE - 3, -1}, {CCM_FILE_PIECE + 20, 0},
        {0, last}, {0, last + 1}, {5, last + 1}, {0, last + 1000}};
    for (auto [first, to] : ranges) {
      SCOPED_TRACE(testing::Message() << first << ".." << to);
      // Ranges are inclusive, and an end of zero or less means up to the last byte. With 17 bytes,
      // 5..20 is cut to 5..16 and yields 12 bytes.
      int64_t end = (to <= 0 || to > last) ? last : to;
      bytes_t want;
      // A start beyond the end leaves want empty: the call must still return 0 and write nothing.
      // This includes an empty message, where last is -1.
      if (first <= end) want.assign(pt.begin() + first, pt.begin() + end + 1);
      // Both decrypt functions run on the same stream, which earlier reads have left at various
      // positions, so they must find their own place in it.
      for (auto fn : {real_decrypt_fh_to_fh, real_decrypt_fh_from_position}) {
        auto out = temp_stream();
        EXPECT_EQ(fn(enc.get(), out.get(), kKey.data(), kNonce12.data(), 12, ad_ptr(kUnixTime), 10,
                     first, to),
                  0);
        fflush(out.get());
        EXPECT_TRUE(read_all(out.get()) == want);
      }
    }
  }
}

TEST(CcmWholeFile, ResultCodes) {
  auto in = temp_stream(), out = temp_stream();
  fputs("some plaintext", in.get());
  bytes_t nonce13(13, 1);
  EXPECT_EQ(encrypt_file(nullptr, out.get()), -1);
  EXPECT_EQ(encrypt_file(in.get(), out.get(), nonce13), -2);
  EXPECT_EQ(encrypt_file(in.get(), nullptr), -3);
  // None of the refused calls may have written to the output.
  EXPECT_EQ(read_all(out.get()).size(), 0u);

  std::unique_ptr<FILE, int (*)(FILE*)> full(fopen("/dev/full", "wb"), fclose);
  ASSERT_TRUE(full);
  // /dev/full is a Linux device on which writes fail for lack of space. Without buffering the
  // failure appears in the write itself instead of waiting for a flush.
  setvbuf(full.get(), nullptr, _IONBF, 0);
  EXPECT_EQ(encrypt_file(in.get(), full.get()), -7);

  ASSERT_EQ(encrypt_file(in.get(), out.get()), 0);
  fflush(out.get());
  for (auto fn : {real_decrypt_fh_to_fh, real_decrypt_fh_from_position}) {
    auto plain = temp_stream();
    EXPECT_EQ(fn(out.get(), plain.get(), kKey.data(), nonce13.data(), 13, nullptr, 0, 0, 0), -2);
    EXPECT_EQ(fn(nullptr, plain.get(), kKey.data(), kNonce12.data(), 12, nullptr, 0, 0, 0), -3);
    EXPECT_EQ(fn(out.get(), nullptr, kKey.data(), kNonce12.data(), 12, nullptr, 0, 0, 0), -3);
    EXPECT_EQ(fn(out.get(), full.get(), kKey.data(), kNonce12.data(), 12, nullptr, 0, 0, 0), -7);
    auto tiny = temp_stream();
    // Five bytes cannot even hold the 16-byte tag.
    fputs("short", tiny.get());
    EXPECT_EQ(fn(tiny.get(), plain.get(), kKey.data(), kNonce12.data(), 12, nullptr, 0, 0, 0), -1);
  }
}

TEST(CcmState, SavedStateContinuesTheMessage) {
  testing_support::temp_dir dir;
  const std::string state = dir.file("state");
  bytes_t pt = pattern(CCM_FILE_PIECE + 100, 13);
  engine_ptr first = make_engine(kNonce12, kUnixTime, 16, pt.size());
  bytes_t out(pt.size() + 16);
  std::memcpy(out.data(), encrypt_chunked_block(first.get(), pt.data(), CCM_FILE_PIECE),
              CCM_FILE_PIECE);
  // The block call works on memory, so the file position and step size are set by hand. 77 is just
  // a recognizable value to look for after loading.
  first->offset = CCM_FILE_PIECE;
  first->count = 77;
  ASSERT_EQ(save_state(state.c_str(), first.get()), 0);

  // Created for a 1-byte message on purpose: loading has to replace the length and provide a chunk
  // buffer big enough for a full piece.
  engine_ptr second = make_engine(kNonce12, kUnixTime, 16, 1);
  ASSERT_EQ(load_state(state.c_str(), second.get()), 0);
  EXPECT_EQ(second->remaining, 100);
  EXPECT_EQ(second->total_len, pt.size());
  EXPECT_EQ(second->offset, uint64_t{CCM_FILE_PIECE});
  EXPECT_EQ(second->count, 77);
  EXPECT_EQ(std::memcmp(second->chunk_buffer, out.data(), CCM_FILE_PIECE), 0);
  // Continues with the remaining 100 bytes; the result matches an uninterrupted run only if
  // counter, MAC and state all survived the save.
  std::memcpy(out.data() + CCM_FILE_PIECE,
              encrypt_chunked_block(second.get(), pt.data() + CCM_FILE_PIECE, 100), 100);
  copy_chunked_tag(second.get(), out.data() + pt.size());
  EXPECT_TRUE(out == engine_encrypt(kNonce12, kUnixTime, pt, 16));
}

TEST(CcmState, RefusesStateFilesOfAnotherShape) {
  testing_support::temp_dir dir;
  engine_ptr ctx = make_engine(kNonce12, kUnixTime, 16, 1000);
  const std::string good = dir.file("good");
  ASSERT_EQ(save_state(good.c_str(), ctx.get()), 0);
  const std::string content = testing_support::read_file(good);
  ASSERT_EQ(content.size(), CCM_STATE_FILE_SIZE);

  // Returns a copy of the valid file with one 32-bit field replaced in native byte order, so each
  // patched case differs from a loadable file in a single value.
  auto patched = [&](size_t at, int32_t value) {
    std::string c = content;
    std::memcpy(&c[at], &value, sizeof value);
    return c;
  };
  const std::pair<const char*, std::string> bad[] = {
      {"block size", patched(8, 32)},
      {"blocks per chunk", patched(12, 1310721)},
      {"chunk total", patched(4, 1 << 30)},
      {"tag length", patched(0, 12)},
      {"nonce length", patched(24, 13)},
      {"associated data length", patched(28, 65279)},
      {"truncated", content.substr(0, content.size() - 1)},
      {"longer", content + "x"},
  };
  // Shared by all the cases; its lengths of 5 are checked after each failure, so a rejected file
  // must not leave a partial load behind.
  engine_ptr target = make_engine(kNonce12, kUnixTime, 16, 5);
  for (const auto& [what, c] : bad) {
    SCOPED_TRACE(what);
    const std::string path = dir.file("bad");
    testing_support::write_file(path, c);
    EXPECT_EQ(load_state(path.c_str(), target.get()), -1);
    EXPECT_EQ(target->remaining, 5);
    EXPECT_EQ(target->total_len, 5u);
  }
  // -2 reports a file that cannot be opened, for loading and saving alike, as opposed to -1 for
  // unacceptable contents.
  EXPECT_EQ(load_state(dir.file("missing").c_str(), target.get()), -2);
  EXPECT_EQ(save_state(dir.file("no/such/folder").c_str(), target.get()), -2);
}

TEST(CcmEngine, PrintHexBreaksLinesEvery80Bytes) {
  // One byte more than a full line. Byte i has the value i, so the lone byte on the second line is
  // 80, printed as 50.
  bytes_t data(81);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  testing::internal::CaptureStdout();
  printhex(data.data(), data.size());
  std::string expected = "hex:\n";
  // Two hex digits and the terminating null that snprintf writes.
  char two[3];
  for (size_t i = 0; i < 80; ++i) {
    snprintf(two, sizeof two, "%02x", static_cast<unsigned>(i));
    expected += two;
  }
  expected += "\n50\n";
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
}

}  // namespace
}  // namespace qor
