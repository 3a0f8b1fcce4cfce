/*
 * Checks authenticated CCM encryption in its three forms: file to file, memory to memory, and
 * piece by piece through an engine that reads a file. Tests seal deterministic data first, then
 * verify, open or damage the result, and compare return codes as well as bytes. The memory form
 * serves as the reference: file and engine output must equal it byte for byte. A sealed message is
 * the ciphertext followed by the tag, so sealed sizes are the plain size plus the tag length.
 * Refusals must also leave output buffers and files without new data.
 */
#include "crypt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bytes.h"
#include "ccm.h"
#include "ccm_engine.h"
#include "ccmcrypt_handler_impl.h"
#include "crypto_error.h"
#include "file_impl.h"
#include "testing/temp_dir.h"

namespace qor {
namespace {

const uint8_t kKeyBytes[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                               0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
// CCM splits 15 bytes between the nonce and the message length field, so a 12-byte nonce leaves 3
// bytes for the length, and the 10-byte nonce of the memory tests leaves 5.
const uint8_t kIvBytes[12] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0xfe, 0xff};
const std::string kAdata = "1700000000";

// Repeatable pseudo-random bytes from a linear congruential generator whose unsigned arithmetic
// wraps. The same seed gives the same stream whatever n is, so a shorter result is a prefix of a
// longer one.
std::string pattern(size_t n, uint32_t seed = 1) {
  std::string v(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the low bits of such a generator repeat after short periods.
    // With seed 0, x starts at 1, becomes 1103527590, and the first byte is 0xc6.
    v[i] = static_cast<char>(x >> 16);
  }
  return v;
}

bytes to_bytes(const std::string& s) {
  return bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// The explicit length keeps zero bytes inside the data, where a constructor taking only a pointer
// would stop at the first one.
std::string to_string(const bytes& b) {
  return std::string(reinterpret_cast<const char*>(b.get()), b.size());
}

// GoogleTest builds a new fixture object for each test, so dir_, key_ and iv_ start afresh and
// changes to them cannot reach another test.
class CryptFile : public testing::Test {
 protected:
  CryptFile() : key_(kKeyBytes, 16), iv_(kIvBytes, 12) {}

  std::string make(const std::string& name, const std::string& content) {
    std::string p = dir_.file(name);
    testing_support::write_file(p, content);
    return p;
  }

  // The declared size is passed separately from the file's real length, so tests can make the two
  // disagree. Both files are locals and are gone before the caller reads the output back.
  crypt_res_t encrypt_file(const std::string& from, const std::string& to, uint64_t size) {
    file_impl in(from, "rb"), out(to, "wb");
    return encrypt(in, out, size, key_, iv_, kAdata);
  }

  // Unlike the two helpers around it, this one takes key, nonce and associated data from the
  // caller, so a test can change exactly one of them.
  crypt_res_t verify_file(const std::string& p, uint64_t size, const bytes& key, const bytes& iv,
                          const std::string& adata) {
    file_impl in(p, "rb");
    return verify_tag(in, size, key, iv, adata);
  }

  // Here size counts the tag too: a 1000-byte plaintext is opened with 1016.
  crypt_res_t decrypt_file(const std::string& from, const std::string& to, uint64_t size) {
    file_impl in(from, "rb"), out(to, "wb");
    return decrypt(in, out, size, key_, iv_, kAdata);
  }

  testing_support::temp_dir dir_;
  bytes key_, iv_;
};

TEST_F(CryptFile, RoundTripsAcrossPieceBoundaries) {
  // Covers the empty message, a single byte, an exact piece, one byte past a piece, and a length
  // that ends 5 bytes into a third CCM_CHUNK_TOTAL span.
  const size_t sizes[] = {
      0, 1, 4097, CCM_FILE_PIECE, CCM_FILE_PIECE + 1, 2 * size_t{CCM_CHUNK_TOTAL} + 5};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string plain = pattern(size, static_cast<uint32_t>(size));
    const std::string src = make("plain", plain), enc = dir_.file("enc"), back = dir_.file("back");
    ASSERT_EQ(encrypt_file(src, enc, size), crypt_ok);
    const std::string sealed = testing_support::read_file(enc);
    ASSERT_EQ(sealed.size(), size + 16);

    // The file form and the memory form make the same message.
    bytes in = to_bytes(plain), out(size + 16);
    // Comparison with the file result works because CCM has no randomness of its own: equal key,
    // nonce, associated data, tag length and plaintext give equal bytes.
    ASSERT_EQ(encrypt(in, out, key_, iv_, kAdata, 16), crypt_ok);
    EXPECT_TRUE(to_string(out) == sealed);

    EXPECT_EQ(verify_file(enc, sealed.size(), key_, iv_, kAdata), crypt_ok);
    ASSERT_EQ(decrypt_file(enc, back, sealed.size()), crypt_ok);
    EXPECT_TRUE(testing_support::read_file(back) == plain);
  }
}

TEST_F(CryptFile, VerificationFailsForAnyMismatch) {
  const std::string plain = pattern(CCM_CHUNK_TOTAL + 100, 3);
  const std::string src = make("plain", plain), enc = dir_.file("enc");
  ASSERT_EQ(encrypt_file(src, enc, plain.size()), crypt_ok);
  const std::string sealed = testing_support::read_file(enc);
  const uint64_t size = sealed.size();

  // Only the copies are altered. key_ and iv_ must keep their values, since the last check of this
  // test expects them to verify.
  bytes other_key = key_, other_iv = iv_;
  other_key.get()[15] ^= 1;
  other_iv.get()[0] ^= 1;
  EXPECT_EQ(verify_file(enc, size, other_key, iv_, kAdata), crypt_tag_mismatch);
  EXPECT_EQ(verify_file(enc, size, key_, other_iv, kAdata), crypt_tag_mismatch);
  EXPECT_EQ(verify_file(enc, size, key_, iv_, "1700000001"), crypt_tag_mismatch);

  // Flips one bit at each edge: first byte, both sides of offset CCM_CHUNK_TOTAL, last ciphertext
  // byte, first tag byte at plain.size(), and last tag byte.
  for (size_t at : {size_t{0}, size_t{CCM_CHUNK_TOTAL} - 1, size_t{CCM_CHUNK_TOTAL},
                    plain.size() - 1, plain.size(), size - 1}) {
    SCOPED_TRACE(at);
    std::string bad = sealed;
    bad[at] ^= 0x20;
    EXPECT_EQ(verify_file(make("flipped", bad), size, key_, iv_, kAdata), crypt_tag_mismatch);
  }
  // Losing the last byte is a mismatch under either declared size. With size - 1 the final 16
  // bytes no longer line up with the tag, and with size the file ends one byte early.
  const std::string cut = make("cut", sealed.substr(0, size - 1));
  EXPECT_EQ(verify_file(cut, size - 1, key_, iv_, kAdata), crypt_tag_mismatch);
  EXPECT_EQ(verify_file(cut, size, key_, iv_, kAdata), crypt_tag_mismatch);
  // Fifteen bytes cannot hold a 16-byte tag, and the expected answer is still a mismatch rather
  // than an input error.
  EXPECT_EQ(verify_file(make("short", sealed.substr(0, 15)), 15, key_, iv_, kAdata),
            crypt_tag_mismatch);
  // The untouched file must still verify, which ties the failures above to the changes made.
  EXPECT_EQ(verify_file(enc, size, key_, iv_, kAdata), crypt_ok);
}

TEST_F(CryptFile, TagOnlyFileDecryptsToNothing) {
  const std::string src = make("empty", ""), enc = dir_.file("enc"), back = dir_.file("back");
  ASSERT_EQ(encrypt_file(src, enc, 0), crypt_ok);
  ASSERT_EQ(testing_support::read_file(enc).size(), 16u);
  EXPECT_EQ(verify_file(enc, 16, key_, iv_, kAdata), crypt_ok);
  // Earlier content shows that the output is emptied even though there is no plaintext to write;
  // opening with "wb" truncates it.
  testing_support::write_file(back, "old content");
  EXPECT_EQ(decrypt_file(enc, back, 16), crypt_ok);
  EXPECT_EQ(testing_support::read_file(back), "");
}

TEST_F(CryptFile, RefusedArgumentsWriteNothing) {
  const std::string src = make("plain", pattern(1000)), enc = dir_.file("enc");
  ASSERT_EQ(encrypt_file(src, enc, 1000), crypt_ok);
  // Each case breaks one argument and keeps the other valid, so the expected code can come from
  // that argument alone. CCM as a standard allows 13-byte nonces, but this interface is expected
  // to refuse them.
  bytes long_iv(13), short_key(kKeyBytes, 15);
  std::memset(long_iv.get(), 1, 13);

  // The reference members bind to the fixture's and the test's own objects, which outlive the
  // table.
  struct arguments {
    const char* what;
    const bytes& key;
    const bytes& iv;
    crypt_res_t expected;
  };
  const arguments cases[] = {{"13-byte nonce", key_, long_iv, crypt_bad_nonce},
                             {"15-byte key", short_key, iv_, crypt_bad_key}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = dir_.file("out");
    {
      // Opening with "wb" creates an empty file, so the later comparison with "" means that
      // nothing was written. The inner scope ends the output object before the file is read.
      file_impl in(src, "rb"), o(out, "wb");
      EXPECT_EQ(encrypt(in, o, 1000, c.key, c.iv, kAdata), c.expected);
    }
    EXPECT_EQ(testing_support::read_file(out), "");
    {
      file_impl in(enc, "rb"), o(out, "wb");
      EXPECT_EQ(decrypt(in, o, 1016, c.key, c.iv, kAdata), c.expected);
      EXPECT_EQ(verify_tag(in, 1016, c.key, c.iv, kAdata), c.expected);
    }
    EXPECT_EQ(testing_support::read_file(out), "");

    bytes plain = to_bytes(pattern(100)), sealed(116), opened(100);
    // The fill values act as markers: if a refused call wrote to its buffer, the comparisons below
    // would see it. 116 is 100 plus the 16-byte tag.
    std::memset(sealed.get(), 0xaa, 116);
    std::memset(opened.get(), 0xbb, 100);
    EXPECT_EQ(encrypt(plain, sealed, c.key, c.iv, kAdata, 16), c.expected);
    EXPECT_EQ(decrypt(sealed, opened, c.key, c.iv, kAdata, 16), c.expected);
    EXPECT_TRUE(to_string(sealed) == std::string(116, '\xaa'));
    EXPECT_TRUE(to_string(opened) == std::string(100, '\xbb'));
  }
}

TEST_F(CryptFile, ClosedFilesAreRefused) {
  // Opening a missing file for reading fails, and that one invalid object then takes the input
  // role and the output role in turn.
  file_impl closed(dir_.file("missing"), "rb"), open_in(make("plain", "abc"), "rb");
  file_impl out(dir_.file("out"), "wb");
  ASSERT_FALSE(closed.is_valid());
  EXPECT_EQ(encrypt(closed, out, 3, key_, iv_, kAdata), crypt_bad_input);
  EXPECT_EQ(encrypt(open_in, closed, 3, key_, iv_, kAdata), crypt_bad_output);
  EXPECT_EQ(decrypt(closed, out, 19, key_, iv_, kAdata), crypt_bad_input);
  // open_in holds 3 bytes although 19 are declared, so the invalid output has to be reported ahead
  // of the short input.
  EXPECT_EQ(decrypt(open_in, closed, 19, key_, iv_, kAdata), crypt_bad_output);
  EXPECT_EQ(verify_tag(closed, 19, key_, iv_, kAdata), crypt_bad_input);
}

// Writes only half of what it is given, as a disk that fills up part way does.
class half_writer : public file_impl {
 public:
  using file_impl::file_impl;
  using file_impl::fwrite;
  // Integer division makes 5 items into 2 and 1 item into 0. The smaller count is returned as
  // fwrite does, so a caller notices only by comparing it with what it asked for. The
  // using-declaration keeps the base overloads visible, which this override would otherwise hide.
  size_t fwrite(const void* data, size_t size, size_t count) override {
    return file_impl::fwrite(data, size, count / 2);
  }
};

TEST_F(CryptFile, ShortOrFailedWritesAreReported) {
  const std::string plain = pattern(200000);
  const std::string src = make("plain", plain), enc = dir_.file("enc");
  ASSERT_EQ(encrypt_file(src, enc, plain.size()), crypt_ok);
  const uint64_t sealed_size = plain.size() + 16;
  {
    // On Linux /dev/full opens normally and then fails writes for lack of space, so the error
    // appears after the output has passed its validity check.
    file_impl in(src, "rb"), full("/dev/full", "wb");
    ASSERT_TRUE(full.is_valid());
    EXPECT_EQ(encrypt(in, full, plain.size(), key_, iv_, kAdata), crypt_write_failed);
  }
  {
    file_impl in(enc, "rb"), full("/dev/full", "wb");
    EXPECT_EQ(decrypt(in, full, sealed_size, key_, iv_, kAdata), crypt_write_failed);
  }
  {
    file_impl in(src, "rb");
    half_writer out(dir_.file("half"), "wb");
    EXPECT_EQ(encrypt(in, out, plain.size(), key_, iv_, kAdata), crypt_write_failed);
  }
  {
    file_impl in(enc, "rb");
    half_writer out(dir_.file("half"), "wb");
    EXPECT_EQ(decrypt(in, out, sealed_size, key_, iv_, kAdata), crypt_write_failed);
  }
}

TEST_F(CryptFile, InputShorterThanItsSizeEndsTheOperation) {
  const std::string plain = pattern(5000);
  const std::string src = make("plain", plain), enc = dir_.file("enc");
  // The file ended before the declared size: the output can never verify.
  EXPECT_EQ(encrypt_file(src, enc, 6000), crypt_bad_input);
  ASSERT_EQ(encrypt_file(src, enc, 5000), crypt_ok);
  const std::string cut = make("cut", testing_support::read_file(enc).substr(0, 3000));
  // Only 3000 of the declared 5016 bytes exist. Decryption reports this as crypt_write_failed
  // while encryption reports crypt_bad_input, so callers cannot expect one code for a short input.
  EXPECT_EQ(decrypt_file(cut, dir_.file("back"), 5016), crypt_write_failed);
}

TEST(CryptMemory, RoundTripsWithTheCallersTagLength) {
  bytes key(kKeyBytes, 16), iv(kIvBytes, 10);
  // CCM tags have an even length from 4 to 16 bytes, so this takes both ends and one value between
  // them.
  for (int t : {4, 14, 16}) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{333}, size_t{CCM_CHUNK_SIZE} + 17}) {
      SCOPED_TRACE(testing::Message() << "t=" << t << " size=" << size);
      const std::string plain = pattern(size, 5);
      bytes in = to_bytes(plain), sealed(size + t), opened(size);
      ASSERT_EQ(encrypt(in, sealed, key, iv, kAdata, t), crypt_ok);
      ASSERT_EQ(decrypt(sealed, opened, key, iv, kAdata, t), crypt_ok);
      EXPECT_TRUE(to_string(opened) == plain);
    }
  }
}

TEST(CryptMemory, WrongTagLeavesTheOutputUntouched) {
  bytes key(kKeyBytes, 16), iv(kIvBytes, 10);
  bytes in = to_bytes(pattern(500)), sealed(514), opened(500);
  ASSERT_EQ(encrypt(in, sealed, key, iv, kAdata, 14), crypt_ok);
  std::memset(opened.get(), 0x5a, 500);
  // With 500 bytes of text and a 14-byte tag these are the first and last bytes of the ciphertext
  // and then of the tag.
  for (size_t at : {size_t{0}, size_t{499}, size_t{500}, size_t{513}}) {
    bytes bad = sealed;
    bad.get()[at] ^= 0x80;
    EXPECT_EQ(decrypt(bad, opened, key, iv, kAdata, 14), crypt_tag_mismatch) << at;
  }
  // Nothing is damaged here, but a tag length of 16 moves the split to 498 + 16, and CCM also
  // authenticates the tag length itself.
  EXPECT_EQ(decrypt(sealed, opened, key, iv, kAdata, 16), crypt_tag_mismatch);
  bytes tiny(13);
  // Thirteen bytes are fewer than the 14-byte tag, which counts as a mismatch.
  EXPECT_EQ(decrypt(tiny, opened, key, iv, kAdata, 14), crypt_tag_mismatch);
  EXPECT_TRUE(to_string(opened) == std::string(500, '\x5a'));
}

TEST(CryptMemory, OutputTooSmallOrBadTagLengthIsRefused) {
  bytes key(kKeyBytes, 16), iv(kIvBytes, 10);
  bytes in = to_bytes(pattern(100)), sealed(114);
  // One byte less than the 100 + 14 that the sealed message needs.
  bytes small(113);
  std::memset(small.get(), 0x11, small.size());
  EXPECT_EQ(encrypt(in, small, key, iv, kAdata, 14), crypt_bad_output);
  EXPECT_TRUE(to_string(small) == std::string(113, '\x11'));
  ASSERT_EQ(encrypt(in, sealed, key, iv, kAdata, 14), crypt_ok);
  bytes small_plain(99);
  EXPECT_EQ(decrypt(sealed, small_plain, key, iv, kAdata, 14), crypt_bad_output);
  // Ample room, so the tag length is the only reason left for refusal.
  bytes big(200);
  for (int t : {0, 3, 15, 17}) {
    EXPECT_EQ(encrypt(in, big, key, iv, kAdata, t), crypt_bad_input) << t;
    EXPECT_EQ(decrypt(sealed, big, key, iv, kAdata, t), crypt_bad_input) << t;
  }
}

class CcmEngineHolder : public CryptFile {};

TEST_F(CcmEngineHolder, UploadLoopSendsFullPiecesThenTheRestWithTheTag) {
  const std::string plain = pattern(2 * size_t{CCM_FILE_PIECE} + 1000, 8);
  file_impl in(make("plain", plain), "rb");
  ccm_engine engine(key_, iv_, kAdata, plain.size(), 16);
  std::vector<uint8_t> buf(CCM_FILE_PIECE);
  std::vector<int64_t> chunk_sizes;
  std::string sent;
  // The null check inside the loop also ends it: a failed read leaves remaining unchanged, so
  // carrying on would never finish.
  while (engine.get()->remaining > 0) {
    uint8_t* chunk = engine.encrypt_chunked_fh(nullptr, buf.data(), in);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk, engine.get()->chunk_buffer);
    chunk_sizes.push_back(engine.get()->count);
    // Copied straight away, because each call returns the engine's own chunk_buffer rather than a
    // new block.
    sent.append(reinterpret_cast<const char*>(chunk), engine.get()->count);
  }
  // The last piece is 1000 bytes of ciphertext plus the 16-byte tag, sent together.
  EXPECT_EQ(chunk_sizes, (std::vector<int64_t>{CCM_FILE_PIECE, CCM_FILE_PIECE, 1016}));
  bytes mem_in = to_bytes(plain), mem_out(plain.size() + 16);
  ASSERT_EQ(encrypt(mem_in, mem_out, key_, iv_, kAdata, 16), crypt_ok);
  EXPECT_TRUE(sent == to_string(mem_out));
}

TEST_F(CcmEngineHolder, FileThatChangedSizeNeverYieldsAWrongMessage) {
  const std::string plain = pattern(3000);
  file_impl grown(make("grown", plain), "rb");
  // The file holds 3000 bytes but 2000 are declared. The engine must seal just the declared
  // prefix, giving 2016 bytes, and ignore the growth.
  ccm_engine engine(key_, iv_, kAdata, 2000, 16);
  std::vector<uint8_t> buf(CCM_FILE_PIECE);
  uint8_t* chunk = engine.encrypt_chunked_fh(nullptr, buf.data(), grown);
  ASSERT_NE(chunk, nullptr);
  ASSERT_EQ(engine.get()->count, 2016);
  bytes prefix = to_bytes(plain.substr(0, 2000)), expected(2016);
  ASSERT_EQ(encrypt(prefix, expected, key_, iv_, kAdata, 16), crypt_ok);
  EXPECT_EQ(std::memcmp(chunk, expected.get(), 2016), 0);

  file_impl shrunk(make("shrunk", plain), "rb");
  ccm_ctx* ctx = engine.reset(key_, iv_, kAdata, 4000, 16);
  EXPECT_EQ(ctx, engine.get());
  // The file is now 1000 bytes short of the declared size. Asking twice shows that a failure
  // yields no chunk and no progress, and that a retry cannot slip past it.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(engine.encrypt_chunked_fh(nullptr, buf.data(), shrunk), nullptr);
    EXPECT_EQ(engine.get()->count, 0);
    EXPECT_EQ(engine.get()->remaining, 4000);
  }
}

TEST_F(CcmEngineHolder, RefusesWhatCannotMakeAMessage) {
  bytes short_key(kKeyBytes, 15), long_iv(13);
  EXPECT_THROW(ccm_engine(short_key, iv_, kAdata, 10, 16), crypto_error);
  EXPECT_THROW(ccm_engine(key_, long_iv, kAdata, 10, 16), crypto_error);
  EXPECT_THROW(ccm_engine(key_, iv_, kAdata, 10, 15), crypto_error);
  ccm_engine engine(key_, iv_, kAdata, 10, 16);
  ccm_ctx* before = engine.get();
  // A failed reset must throw and keep the same context object, so pointers obtained from get()
  // earlier stay equal.
  EXPECT_THROW(engine.reset(key_, long_iv, kAdata, 10, 16), crypto_error);
  EXPECT_EQ(engine.get(), before);
}

TEST_F(CryptFile, HandlerForwardsToTheFreeFunctions) {
  std::unique_ptr<ccmcrypt_handler> handler = std::make_unique<ccmcrypt_handler_impl>();
  const std::string plain = pattern(777);
  const std::string src = make("plain", plain), enc = dir_.file("enc"), back = dir_.file("back");
  {
    file_impl in(src, "rb"), out(enc, "wb");
    ASSERT_EQ(handler->encrypt(in, out, plain.size(), key_, iv_, kAdata), crypt_ok);
  }
  {
    // Both calls share one open file with no rewind between them, so decryption has to work after
    // verification has read the input.
    file_impl in(enc, "rb"), out(back, "wb");
    ASSERT_EQ(handler->verify_tag(in, plain.size() + 16, key_, iv_, kAdata), crypt_ok);
    ASSERT_EQ(handler->decrypt(in, out, plain.size() + 16, key_, iv_, kAdata), crypt_ok);
  }
  EXPECT_TRUE(testing_support::read_file(back) == plain);

  // A 14-byte tag shows that the handler passes the length on: 777 + 14 is 791, too small for a
  // 16-byte tag.
  bytes in = to_bytes(plain), sealed(plain.size() + 14), opened(plain.size());
  ASSERT_EQ(handler->encrypt(in, sealed, key_, iv_, kAdata, 14), crypt_ok);
  ASSERT_EQ(handler->decrypt(sealed, opened, key_, iv_, kAdata, 14), crypt_ok);
  EXPECT_TRUE(to_string(opened) == plain);
}

}  // namespace
}  // namespace qor
