#include "cloud/streaming_decryptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <string>
#include <utility>

#include "bytes.h"
#include "crypt.h"
#include "file_impl.h"
#include "testing/filling_file.h"
#include "testing/temp_dir.h"

namespace qor {
namespace {

constexpr uint64_t kMiB = 1024 * 1024;
const uint8_t kKeyBytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const uint8_t kIvBytes[12] = {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
const std::string kAdata = "1700000000";

std::string pattern(size_t n) {
  std::string v(n, '\0');
  uint32_t x = 12345;
  for (auto& c : v) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return v;
}

class StreamingDecryptor : public testing::Test {
 protected:
  StreamingDecryptor() : key_(kKeyBytes, 16), iv_(kIvBytes, 12) {}

  std::string encrypted(const std::string& plain) {
    const std::string from = dir_.file("plain"), to = dir_.file("stored");
    testing_support::write_file(from, plain);
    file_impl in(path(from), "rb"), out(path(to), "wb");
    EXPECT_EQ(encrypt(in, out, plain.size(), key_, iv_, kAdata), crypt_ok);
    out.close();
    return testing_support::read_file(to);
  }

  // Feeds `stored` as a transfer would, in odd-sized pieces.
  static void feed(streaming_decryptor& d, const std::string& stored, size_t upto) {
    for (size_t off = 0; off < upto;) {
      const size_t n = std::min<size_t>(65536 + 7, upto - off);
      d.write(stored.data() + off, n);
      off += n;
    }
  }

  // `stored` decrypted into a file of its own: the result and what the file then holds.
  std::pair<streaming_decryptor::result, std::string> decrypt_to_file(const std::string& stored,
                                                                      uint64_t plain_len) {
    const std::string target = dir_.file("out");
    file_impl out(path(target), "wb");
    streaming_decryptor::result r{};
    {
      streaming_decryptor d(key_, iv_, kAdata, plain_len, out);
      feed(d, stored, stored.size());
      r = d.finish();
    }
    out.close();
    return {r, testing_support::read_file(target)};
  }

  testing_support::temp_dir dir_;
  bytes key_, iv_;
};

TEST_F(StreamingDecryptor, WritesThePlaintextThroughMoreThanAFullRing) {
  // Larger than the ring, so slots are reused while the thread is still behind.
  const std::string plain = pattern(20 * kMiB + 1);
  const std::string stored = encrypted(plain);
  const auto [r, written] = decrypt_to_file(stored, plain.size());
  EXPECT_EQ(r.write_error, 0);
  EXPECT_EQ(r.tag, crypt_ok);
  EXPECT_TRUE(written == plain);

  std::string bad = stored;
  bad[plain.size() / 2] ^= 0x40;
  EXPECT_EQ(decrypt_to_file(bad, plain.size()).first.tag, crypt_tag_mismatch);
}

// Small downloads get slots of their own size; around the slot size the tag straddles two
// slots, and the slot holding only tag bytes writes nothing.
TEST_F(StreamingDecryptor, EverySizeComesOutWholeWhereverTheTagFalls) {
  for (const uint64_t size : {uint64_t{0}, uint64_t{1}, uint64_t{17}, 4 * kMiB - 8, 4 * kMiB - 16,
                              4 * kMiB, 8 * kMiB + 20}) {
    SCOPED_TRACE(size);
    const std::string plain = pattern(static_cast<size_t>(size));
    const auto [r, written] = decrypt_to_file(encrypted(plain), plain.size());
    EXPECT_EQ(r.write_error, 0);
    EXPECT_EQ(r.tag, crypt_ok);
    EXPECT_TRUE(written == plain);
  }
}

TEST_F(StreamingDecryptor, ShortWriteIsRememberedAndTheTagStillChecked) {
  const std::string plain = pattern(9 * kMiB + 3);
  const std::string stored = encrypted(plain);
  for (const uint64_t room : {uint64_t{0}, uint64_t{5 * kMiB}}) {
    SCOPED_TRACE(room);
    testing_support::filling_file out(path(dir_.file("full")), room);
    streaming_decryptor d(key_, iv_, kAdata, plain.size(), out);
    feed(d, stored, stored.size());
    const streaming_decryptor::result r = d.finish();
    EXPECT_EQ(r.write_error, ENOSPC);
    EXPECT_EQ(r.tag, crypt_ok);
  }
}

TEST_F(StreamingDecryptor, StopsWithoutFinishWhenTheTransferIsAbandoned) {
  const std::string plain = pattern(18 * kMiB);
  const std::string stored = encrypted(plain);
  const std::string target = dir_.file("out");
  file_impl out(path(target), "wb");
  auto abandoned = std::async(std::launch::async, [&] {
    streaming_decryptor d(key_, iv_, kAdata, plain.size(), out);
    feed(d, stored, stored.size() / 2);
  });
  if (abandoned.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    // The decryptor's thread cannot be joined: end here rather than hang the run.
    ADD_FAILURE() << "destroying an unfinished decryptor did not return";
    std::_Exit(1);
  }
  abandoned.get();
  // The thread is gone, so the file can be closed safely; what it wrote is plaintext from the
  // start, with no more than was fed.
  EXPECT_EQ(out.close(), 0);
  const std::string written = testing_support::read_file(target);
  EXPECT_LE(written.size(), stored.size() / 2);
  EXPECT_TRUE(plain.compare(0, written.size(), written) == 0);
}

}  // namespace
}  // namespace qor
