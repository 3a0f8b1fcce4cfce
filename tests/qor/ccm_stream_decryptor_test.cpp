#include "ccm_stream_decryptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "bytes.h"
#include "crypt.h"
#include "crypto_error.h"
#include "file_impl.h"
#include "testing/temp_dir.h"

namespace qor {
namespace {

constexpr uint64_t kMiB = 1024 * 1024;
const uint8_t kKeyBytes[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                               0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
const uint8_t kIvBytes[12] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0xfe, 0xff};
const std::string kAdata = "1700000000";

std::string pattern(size_t n, uint32_t seed) {
  std::string v(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    v[i] = static_cast<char>(x >> 16);
  }
  return v;
}

// The whole-file forms are the reference the stream must match byte for byte.
class CcmStreamDecryptor : public testing::Test {
 protected:
  CcmStreamDecryptor() : key_(kKeyBytes, 16), iv_(kIvBytes, 12) {}

  std::string encrypted(const std::string& plain) {
    const std::string from = dir_.file("plain"), to = dir_.file("stored");
    testing_support::write_file(from, plain);
    {
      file_impl in(from, "rb"), out(to, "wb");
      EXPECT_EQ(encrypt(in, out, plain.size(), key_, iv_, kAdata), crypt_ok);
    }
    return testing_support::read_file(to);
  }

  // verify_tag, then decrypt: the plaintext, or the verification result as text.
  std::string file_form(const std::string& stored) {
    const std::string from = dir_.file("stored"), to = dir_.file("decrypted");
    testing_support::write_file(from, stored);
    file_impl in(from, "rb");
    const crypt_res_t verified = verify_tag(in, stored.size(), key_, iv_, kAdata);
    if (verified != crypt_ok) return "verify " + std::to_string(verified);
    {
      file_impl out(to, "wb");
      EXPECT_EQ(decrypt(in, out, stored.size(), key_, iv_, kAdata), crypt_ok);
    }
    return testing_support::read_file(to);
  }

  // The stream fed in pieces of the given sizes, cycled; the plaintext, or the result as text.
  std::string stream_form(const std::string& stored, uint64_t plain_len,
                          const std::vector<size_t>& pieces) {
    std::string out;
    ccm_stream_decryptor d(key_, iv_, kAdata, plain_len, [&out](const uint8_t* p, size_t n) {
      out.append(reinterpret_cast<const char*>(p), n);
    });
    const uint8_t* data = reinterpret_cast<const uint8_t*>(stored.data());
    for (size_t off = 0, i = 0; off < stored.size(); ++i) {
      const size_t n = std::min(pieces[i % pieces.size()], stored.size() - off);
      d.update(data + off, n);
      off += n;
    }
    EXPECT_EQ(d.received(), stored.size());
    const crypt_res_t r = d.finish();
    return r == crypt_ok ? out : "verify " + std::to_string(r);
  }

  // The stream decrypted where it lies, in pieces of `piece` bytes (whole blocks); the
  // plaintext, or the result as text.
  std::string in_place_form(std::string stored, uint64_t plain_len, size_t piece) {
    std::string out;
    ccm_stream_decryptor d(key_, iv_, kAdata, plain_len, {});
    uint8_t* data = reinterpret_cast<uint8_t*>(&stored[0]);
    for (size_t off = 0; off < stored.size();) {
      const size_t n = std::min(piece, stored.size() - off);
      const size_t plain = d.update_in_place(data + off, n);
      out.append(reinterpret_cast<const char*>(data + off), plain);
      off += n;
    }
    const crypt_res_t r = d.finish();
    return r == crypt_ok ? out : "verify " + std::to_string(r);
  }

  testing_support::temp_dir dir_;
  bytes key_, iv_;
};

TEST_F(CcmStreamDecryptor, DecryptsToTheBytesOfTheFileFormForAnyFeeding) {
  // 16 MiB + 5 wraps the 3-byte length field of B0 under a 12-byte nonce.
  const uint64_t sizes[] = {
      0, 1, 15, 16, 17, 20 * kMiB - 16, 20 * kMiB + 1, 16 * kMiB + 5, 4 * kMiB, 4 * kMiB + 16};
  const std::vector<std::vector<size_t>> feedings = {
      {size_t{1} << 30}, {16384}, {7, 4093, kMiB + 3}, {1, 15, 16, 17}};
  for (const uint64_t size : sizes) {
    const std::string plain = pattern(size, static_cast<uint32_t>(size));
    const std::string stored = encrypted(plain);
    ASSERT_EQ(file_form(stored), plain);
    for (const auto& feeding : feedings) {
      // Single-byte feeding of the large sizes would only take time.
      if (size > 5 * kMiB && feeding.front() == 1) continue;
      SCOPED_TRACE(testing::Message() << "size " << size << " first piece " << feeding.front());
      EXPECT_TRUE(stream_form(stored, size, feeding) == plain);
    }
    for (const size_t piece : {ccm_stream_decryptor::kPieceSize, size_t{65536}, size_t{16}}) {
      if (size > 5 * kMiB && piece == 16) continue;
      SCOPED_TRACE(testing::Message() << "size " << size << " in place, pieces of " << piece);
      EXPECT_TRUE(in_place_form(stored, size, piece) == plain);
    }
  }
}

TEST_F(CcmStreamDecryptor, InPlacePiecesMustBeWholeBlocksUntilTheLast) {
  const std::string stored = encrypted(pattern(100, 9));
  std::string data = stored;
  uint8_t* p = reinterpret_cast<uint8_t*>(&data[0]);
  ccm_stream_decryptor d(key_, iv_, kAdata, 100, {});
  EXPECT_THROW(d.update_in_place(p, 17), std::logic_error);
  // The plaintext's end may fall anywhere, and the tag may follow in the same piece.
  EXPECT_EQ(d.update_in_place(p, 96), 96u);
  EXPECT_EQ(d.update_in_place(p + 96, 10), 4u);
  EXPECT_EQ(d.update_in_place(p + 106, 10), 0u);
  EXPECT_EQ(d.finish(), crypt_ok);
  EXPECT_TRUE(data.substr(0, 100) == pattern(100, 9));
}

TEST_F(CcmStreamDecryptor, AnyChangedByteOrWrongLengthFailsAsTheFileFormDoes) {
  const uint64_t size = 4 * kMiB + 33;  // more than one piece, and a short last block
  const std::string stored = encrypted(pattern(size, 3));
  for (const uint64_t at :
       {uint64_t{0}, uint64_t{17}, 4 * kMiB - 1, 4 * kMiB, size - 1, size, size + 15}) {
    SCOPED_TRACE(at);
    std::string bad = stored;
    bad[at] = static_cast<char>(bad[at] ^ 0x01);
    EXPECT_EQ(file_form(bad), "verify 6");
    EXPECT_EQ(stream_form(bad, size, {65536}), "verify 6");
    EXPECT_EQ(in_place_form(bad, size, ccm_stream_decryptor::kPieceSize), "verify 6");
  }
  // A stream cut short, or one longer than the file, is no proof of the file.
  EXPECT_EQ(stream_form(stored.substr(0, stored.size() - 1), size, {65536}), "verify 6");
  EXPECT_EQ(stream_form(stored + "x", size, {65536}), "verify 6");
  // The same bytes under another length authenticate nothing.
  EXPECT_EQ(stream_form(stored.substr(0, stored.size() - 16), size - 16, {65536}), "verify 6");
}

TEST_F(CcmStreamDecryptor, RefusesWhatTheFileFormRefuses) {
  const bytes short_key(kKeyBytes, 15);
  const bytes long_nonce(kKeyBytes, 13);
  const std::string long_adata(65280, 'a');
  EXPECT_EQ(ccm_stream_decryptor::check_arguments(key_, iv_, kAdata), crypt_ok);
  EXPECT_EQ(ccm_stream_decryptor::check_arguments(short_key, iv_, kAdata), crypt_bad_key);
  EXPECT_EQ(ccm_stream_decryptor::check_arguments(key_, long_nonce, kAdata), crypt_bad_nonce);
  EXPECT_EQ(ccm_stream_decryptor::check_arguments(short_key, long_nonce, kAdata), crypt_bad_nonce);
  EXPECT_EQ(ccm_stream_decryptor::check_arguments(key_, iv_, long_adata), crypt_bad_input);
  EXPECT_THROW(ccm_stream_decryptor(short_key, iv_, kAdata, 1, {}), crypto_error);
}

}  // namespace
}  // namespace qor
