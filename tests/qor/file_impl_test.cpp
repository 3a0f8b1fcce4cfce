/*
 * Runs the file code against real files in a temp folder and checks both the returned values and
 * the bytes that end up on disk. Tests that read a file back by name first close it or let its
 * scope end, because buffered text may not be on disk sooner. Later tests cover temp_file_path,
 * which removes its file on destruction, and the catching of file errors through their base types.
 */
#include "file_impl.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "file_error.h"
#include "fs_impl.h"
#include "temp_file_path.h"
#include "testing/temp_dir.h"

namespace qor {
namespace {

using testing_support::read_file;
using testing_support::temp_dir;
using testing_support::write_file;

TEST(FileImpl, ModeBitsMapToStdioModesInOrder) {
  // Bit 1 chooses reading over writing and bit 4 adds the binary flag; the other bits shown change
  // nothing. So 7 (4 + 2 + 1) gives "rb" just like 5, while 0 and 8 both end up as "w", a mode
  // that empties an existing file.
  const struct {
    int bits;
    const char* mode;
  } cases[] = {
      {5, "rb"}, {7, "rb"}, {1, "r"}, {3, "r"}, {4, "wb"}, {6, "wb"}, {2, "w"}, {0, "w"}, {8, "w"},
  };
  for (const auto& c : cases) EXPECT_STREQ(file_impl::stdio_mode(c.bits), c.mode) << c.bits;
}

TEST(FileImpl, WriteReadAndLineOperations) {
  temp_dir dir;
  const path p(dir.file("f.txt"));
  {
    file_impl f(p, 6);
    ASSERT_TRUE(f.is_valid());
    EXPECT_EQ(f.fwrite("abc", 1, 3), 3u);
    EXPECT_GE(f.fputs("line one\nline two\n"), 0);
    // The text is base64: AAEC decodes to the three bytes 0, 1, 2. The file then holds 3 + 9 + 9 +
    // 3 = 24 bytes, and the comparison below gives that length explicitly so as not to stop at the
    // zero byte.
    EXPECT_TRUE(f.fwrite(bytes(std::string("AAEC"))));
    EXPECT_TRUE(f.fwrite(bytes()));
  }
  EXPECT_EQ(read_file(p.str()), std::string("abcline one\nline two\n\x00\x01\x02", 24));

  file_impl f(p, 5);
  ASSERT_TRUE(f.is_valid());
  EXPECT_NE(f.get_handle(), nullptr);
  char line[64];
  ASSERT_NE(f.fgets(line, sizeof(line)), nullptr);
  EXPECT_STREQ(line, "abcline one\n");
  EXPECT_EQ(f.ftell(), 12);
  ASSERT_EQ(f.fseek(3, SEEK_SET), 0);
  bytes four(uint64_t{4});
  EXPECT_TRUE(f.fread(four));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(four.get()), 4), "line");
  ASSERT_EQ(f.fseek(0, SEEK_END), 0);
  EXPECT_EQ(f.ftell(), 24);
  // Seeking to the end does not raise the end-of-file flag; it takes a read that finds nothing, as
  // the next fgets does.
  EXPECT_EQ(f.feof(), 0);
  EXPECT_EQ(f.fgets(line, sizeof(line)), nullptr);
  EXPECT_NE(f.feof(), 0);
}

TEST(FileImpl, ShortReadIntoBufferReportsFalseButKeepsBytes) {
  temp_dir dir;
  write_file(dir.file("short"), "xyz");
  file_impl f(path(dir.file("short")), 5);
  ASSERT_TRUE(f.is_valid());
  bytes buffer(uint64_t{8});
  EXPECT_FALSE(f.fread(buffer));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.get()), 3), "xyz");
}

TEST(FileImpl, UnopenableFileIsNotValidAndNothingThrows) {
  temp_dir dir;
  file_impl missing(path(dir.file("missing")), 1);
  EXPECT_FALSE(missing.is_valid());
  EXPECT_EQ(missing.get_handle(), nullptr);
  EXPECT_EQ(missing.close(), 0);
  file_impl in_missing_dir(path(dir.file("no/such/file")), "wb");
  EXPECT_FALSE(in_missing_dir.is_valid());
}

TEST(FileImpl, OpenClosesThePreviousFileEvenWhenItFails) {
  temp_dir dir;
  file_impl f(path(dir.file("a")), "w");
  ASSERT_TRUE(f.is_valid());
  ASSERT_EQ(f.fputs("kept"), 1);
  EXPECT_FALSE(f.open(path(dir.file("missing")), 1));
  EXPECT_FALSE(f.is_valid());
  // The buffered text reached the disk when the first file was closed.
  EXPECT_EQ(read_file(dir.file("a")), "kept");
  EXPECT_TRUE(f.open(path(dir.file("a")), "ab"));
  EXPECT_EQ(f.fwrite("+", 1, 1), 1u);
  EXPECT_EQ(f.close(), 0);
  EXPECT_FALSE(f.is_valid());
  EXPECT_EQ(f.close(), 0);
  EXPECT_EQ(read_file(dir.file("a")), "kept+");
}

// A derived file whose raw write is short: the buffer forms must go through it.
class short_writer : public file_impl {
 public:
  using file_impl::file_impl;
  // Drops one item from a write of two or more, so three one-byte items become two and the buffer
  // form must report false. The using line below keeps the buffer overload visible, which this
  // override would otherwise hide.
  size_t fwrite(const void* data, size_t size, size_t count) override {
    return file_impl::fwrite(data, size, count > 1 ? count - 1 : count);
  }
  using file_impl::fwrite;
};

TEST(FileImpl, BufferFormsUseTheVirtualRawForm) {
  temp_dir dir;
  short_writer f(path(dir.file("s")), 6);
  ASSERT_TRUE(f.is_valid());
  EXPECT_FALSE(f.fwrite(bytes(std::string("AAEC"))));
  f.close();
  EXPECT_EQ(read_file(dir.file("s")).size(), 2u);
}

TEST(FileImpl, SeekAndTellBeyondFourGiB) {
  temp_dir dir;
  const std::string name = dir.file("sparse");
  write_file(name, "");
  constexpr uint64_t kSize = 5ull << 30;
  ASSERT_EQ(::truncate(name.c_str(), static_cast<off_t>(kSize)), 0);
  file_impl f(path(name), "r+b");
  ASSERT_TRUE(f.is_valid());
  ASSERT_EQ(f.fseek(0, SEEK_END), 0);
  EXPECT_EQ(f.ftell(), static_cast<int64_t>(kSize));
  // Cut to 32 bits this offset would become 12345, so a narrowed seek or tell shows up as a wrong
  // position.
  const uint64_t at = (4ull << 30) + 12345;
  ASSERT_EQ(f.fseek(at, SEEK_SET), 0);
  EXPECT_EQ(f.ftell(), static_cast<int64_t>(at));
  ASSERT_EQ(f.fwrite("Q", 1, 1), 1u);
  // A stream open for update needs a seek between a write and a following read.
  ASSERT_EQ(f.fseek(at, SEEK_SET), 0);
  char c = 0;
  ASSERT_EQ(f.fread(&c, 1, 1), 1u);
  EXPECT_EQ(c, 'Q');
  ASSERT_EQ(f.fseek(1, SEEK_CUR), 0);
  EXPECT_EQ(f.ftell(), static_cast<int64_t>(at + 2));
}

TEST(TempFilePath, RemovesItsFileWhenDestroyed) {
  temp_dir dir;
  fs_impl fs;
  const path p(dir.file("tmp"));
  {
    temp_file_path tmp(p, fs);
    EXPECT_EQ(tmp.get_path(), p);
    write_file(p.str(), "body");
    ASSERT_TRUE(fs.file_exists(p));
  }
  EXPECT_FALSE(fs.exists(p));
  // Never created: nothing to remove, nothing thrown.
  { temp_file_path tmp(path(dir.file("never")), fs); }

  write_file(p.str(), "body");
  {
    temp_file_path outer(p, fs);
    {
      temp_file_path moved(std::move(outer));
      EXPECT_EQ(moved.get_path(), p);
    }
    EXPECT_FALSE(fs.exists(p));
    // Puts a file back at the path so that a removal by outer's destructor would be noticed.
    write_file(p.str(), "again");
  }
  // The moved-from object removes nothing.
  EXPECT_TRUE(fs.exists(p));
}

TEST(FileError, DiskFullIsAFileError) {
  try {
    throw disk_full_error(std::string("no space"));
  } catch (const file_error& e) {
    EXPECT_STREQ(e.what(), "no space");
  }
  const std::runtime_error& base = file_error("x");
  EXPECT_STREQ(base.what(), "x");
}

}  // namespace
}  // namespace qor
