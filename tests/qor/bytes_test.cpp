/*
 * Checks the buffer type bytes: base64 text in and out, hex output, and who owns the memory behind
 * get(). Most cases turn on whether a buffer owns its storage or is a view made with set_weak_ref:
 * copying an owner duplicates the bytes, copying a view shares them. The data size is a separate
 * number beside the length; copy construction starts it at zero, while assignment and set() leave
 * the target's value alone.
 */
#include "bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace qor {
namespace {

TEST(Bytes, EmptyTextGivesEmptyBuffer) {
  // A null pointer gives an empty buffer even with a length of 5. The typed zero selects the
  // length constructor, as a plain 0 could also be read as a null pointer.
  for (const bytes& b : {bytes(std::string()), bytes(""), bytes(static_cast<const char*>(nullptr)),
                         bytes(), bytes(nullptr, 5), bytes(uint64_t{0})}) {
    EXPECT_EQ(b.get(), nullptr);
    EXPECT_EQ(b.size(), 0u);
    EXPECT_TRUE(b.is_empty());
    EXPECT_EQ(b.base_64(), "");
    EXPECT_EQ(b.hex(), "");
  }
}

TEST(Bytes, TextIsBase64Decoded) {
  // Four characters of six bits each, 0, 0, 4 and 2, make the 24 bits of the bytes 00 01 02.
  const bytes b("AAEC");
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b.get()[0], 0);
  EXPECT_EQ(b.get()[1], 1);
  EXPECT_EQ(b.get()[2], 2);
  EXPECT_EQ(b.hex(), "000102");
  EXPECT_EQ(b.base_64(), "AAEC");
  EXPECT_TRUE(b.is_owned());
  EXPECT_EQ(bytes(std::string("AAEC")), b);
  // A 16-byte key the way it travels through the settings.
  const bytes key(std::string("AAECAwQFBgcICQoLDA0ODw=="));
  // 24 characters stand for 18 bytes, less two for the two padding signs.
  EXPECT_EQ(key.size(), 16u);
  EXPECT_EQ(key.hex(), "000102030405060708090A0B0C0D0E0F");
  EXPECT_EQ(key.base_64(), "AAECAwQFBgcICQoLDA0ODw==");
}

TEST(Bytes, RawConstructorCopies) {
  uint8_t raw[] = {1, 2, 3};
  bytes b(raw, sizeof(raw));
  // Changing the source afterwards would show through if the buffer still pointed at it.
  raw[0] = 9;
  EXPECT_EQ(b.get()[0], 1);
  EXPECT_NE(b.get(), raw);
}

TEST(Bytes, CopyOfViewSharesMemoryAndFreesNothing) {
  uint8_t raw[] = {1, 2, 3, 4};
  bytes view;
  view.set_weak_ref(raw, sizeof(raw));
  // Smaller than the view on purpose: the copy must still report all 4 bytes, and a data size of 0
  // instead of 2.
  view.set_data_size(2);
  {
    const bytes copy(view);
    EXPECT_EQ(copy.get(), raw);
    EXPECT_EQ(copy.size(), 4u);
    EXPECT_FALSE(copy.is_owned());
    EXPECT_EQ(copy.data_size(), 0u);
    view.get()[1] = 7;
    EXPECT_EQ(copy.get()[1], 7);
  }
  // clear() leaves a view as it is.
  view.clear();
  EXPECT_EQ(view.get(), raw);
  EXPECT_FALSE(view.is_empty());
}

TEST(Bytes, CopyOfOwnedDuplicates) {
  bytes a(std::string("AAEC"));
  a.set_data_size(3);
  const bytes b(a);
  EXPECT_NE(b.get(), a.get());
  EXPECT_EQ(b, a);
  EXPECT_EQ(b.data_size(), 0u);
  a.get()[0] = 5;
  EXPECT_EQ(b.get()[0], 0);

  const bytes empty_owned(uint64_t{0});
  const bytes empty_copy(empty_owned);
  EXPECT_TRUE(empty_copy.is_empty());
  EXPECT_EQ(empty_copy.get(), nullptr);
}

TEST(Bytes, AssignmentKeepsTargetDataSize) {
  bytes target(std::string("AAAA"));
  // Larger than the 3 bytes held, so the value is not tied to the length, and it differs from the
  // source's 3.
  target.set_data_size(11);
  bytes source(std::string("AAEC"));
  source.set_data_size(3);
  target = source;
  EXPECT_EQ(target, source);
  EXPECT_NE(target.get(), source.get());
  EXPECT_EQ(target.data_size(), 11u);
  target = std::move(source);
  EXPECT_EQ(target.hex(), "000102");
  EXPECT_EQ(target.data_size(), 11u);
  EXPECT_TRUE(source.is_empty());
  EXPECT_EQ(source.get(), nullptr);
}

TEST(Bytes, MoveConstructionTakesStorage) {
  bytes a(std::string("AAEC"));
  // Remembered before the move, because afterwards a no longer leads to the storage.
  const uint8_t* p = a.get();
  bytes b(std::move(a));
  EXPECT_EQ(b.get(), p);
  EXPECT_TRUE(b.is_owned());
  EXPECT_TRUE(a.is_empty());
  EXPECT_FALSE(a.is_owned());
}

TEST(Bytes, SelfAndAliasingAssignment) {
  bytes a(std::string("AAECAwQF"));  // 00 01 02 03 04 05
  const bytes& same = a;
  a = same;
  EXPECT_EQ(a.hex(), "000102030405");
  bytes& alias = a;
  a = std::move(alias);
  EXPECT_EQ(a.hex(), "000102030405");

  // A view into the target's own storage must survive the target releasing it.
  bytes view;
  view.set_weak_ref(a.get() + 2, 3);
  a = view;
  // The view covered offsets 2 to 4 of the old contents, which is 02 03 04.
  EXPECT_EQ(a.hex(), "020304");
  EXPECT_TRUE(a.is_owned());

  // set() from the buffer's own bytes.
  a.set(a.get() + 1, 2);
  // Skipping one byte of 02 03 04 and taking two leaves 03 04.
  EXPECT_EQ(a.hex(), "0304");
}

TEST(Bytes, SetFormsReplaceOwnedStorage) {
  bytes b(std::string("AAEC"));
  b.set_data_size(2);
  uint8_t* fresh = b.set(uint64_t{8});
  EXPECT_EQ(fresh, b.get());
  EXPECT_EQ(b.size(), 8u);
  EXPECT_TRUE(b.is_owned());
  EXPECT_EQ(b.data_size(), 2u);

  uint8_t raw[2] = {0xAB, 0xCD};
  b.set_weak_ref(raw, 2);
  EXPECT_FALSE(b.is_owned());
  EXPECT_EQ(b.hex(), "ABCD");

  b.set(std::string("AAEC"));
  EXPECT_TRUE(b.is_owned());
  EXPECT_EQ(b.hex(), "000102");
  b.set(std::string());
  EXPECT_TRUE(b.is_empty());
  b.set(raw, 0);
  EXPECT_TRUE(b.is_empty());

  b.set(raw, 2);
  // This buffer owns its storage, so clear() empties it, unlike the view in the earlier test.
  b.clear();
  EXPECT_TRUE(b.is_empty());
  EXPECT_EQ(b.get(), nullptr);
}

TEST(Bytes, EqualityIgnoresDataSizeButNotLength) {
  bytes a(std::string("AAEC"));
  bytes b(std::string("AAEC"));
  a.set_data_size(1);
  b.set_data_size(3);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, bytes(std::string("AAE")));
  // Same length, but the last byte is 03 instead of 02.
  EXPECT_NE(a, bytes(std::string("AAED")));
  EXPECT_EQ(bytes(), bytes(""));
  uint8_t raw[] = {0, 1, 2};
  bytes view;
  view.set_weak_ref(raw, 3);
  // Ownership does not count either: a view equals an owner with the same bytes.
  EXPECT_EQ(view, a);
}

TEST(Bytes, Base64RoundTripOfAllByteValues) {
  uint8_t raw[256];
  for (int i = 0; i < 256; ++i) raw[i] = static_cast<uint8_t>(i);
  // Lengths 1, 2 and 3 need two, one and no padding signs. 255 is a multiple of three, and 256
  // leaves one byte over.
  for (uint64_t n : {1, 2, 3, 4, 255, 256}) {
    const bytes b(raw, n);
    EXPECT_EQ(bytes(b.base_64()), b) << n;
  }
}

}  // namespace
}  // namespace qor
