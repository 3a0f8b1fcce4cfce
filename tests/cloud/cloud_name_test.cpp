/*
 * Checks which local paths the cloud can hold by name, and how a path with broken bytes is turned
 * into valid UTF-8. A null fault means the path is usable; otherwise the text tells a bad last
 * component from a bad folder. The lossy conversion swaps invalid bytes and leaves a backslash as
 * it is.
 */
#include "cloud/cloud_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CloudName, NamesTheCloudCannotHoldFaithfully) {
  const struct {
    const char* local;
    const char* fault;
  } cases[] = {
      {"/home/me/docs/photo.jpg", nullptr},
      {"/home/me/docs/p\xc3\xa4iv\xc3\xa4kirja.txt", nullptr},
      {"/home/me/docs/line\nbreak.txt", nullptr},
      {"/home/me/docs/50%_off, [final].txt", nullptr},
      {"/home/me/docs/c\xff.txt", "Name is not valid UTF-8"},
      {"/home/me/docs/cut\xe2\x82", "Name is not valid UTF-8"},
      {"/home/me/docs/new\nline\\back.txt", "Name holds a backslash"},
      {"/home/me/docs/trailing\\", "Name holds a backslash"},
      {"/home/me/caf\xe9/photo.jpg", "Folder name is not valid UTF-8"},
      {"/home/me/a\\b/photo.jpg", "Folder name holds a backslash"},
      {"/home/m\xe9/a\\b.txt", "Folder name is not valid UTF-8"},
  };
  // The last row has two faults, and the folder's bad UTF-8 is reported ahead of the backslash in
  // the file name.
  for (const auto& c : cases) {
    const char* fault = qor::cloud_name_fault(qor::path(c.local));
    if (c.fault == nullptr) {
      EXPECT_EQ(fault, nullptr) << c.local;
    } else {
      ASSERT_NE(fault, nullptr) << c.local;
      EXPECT_STREQ(fault, c.fault) << c.local;
    }
  }
}

TEST(CloudName, LossyPathReplacesEachBadByteAndKeepsTheRest) {
  EXPECT_EQ(qor::lossy_local_path(qor::path("/d/c\xff.txt")).str(), "/d/c\xef\xbf\xbd.txt");
  EXPECT_EQ(qor::lossy_local_path(qor::path("/d/a\\b.txt")).str(), "/d/a\\b.txt");
  EXPECT_EQ(qor::lossy_local_path(qor::path("/d/p\xc3\xa4.txt")).str(), "/d/p\xc3\xa4.txt");
}

}  // namespace
