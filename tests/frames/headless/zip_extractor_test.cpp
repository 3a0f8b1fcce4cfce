/*
 * Checks that the zip extractor writes complete archives correctly and refuses harmful or damaged
 * ones. Well-formed packages come from the toolkit's own zip writer; odd names, modes and sizes
 * come from a small writer that lays out the bytes itself. Refusals fall into two groups: names,
 * link entries and declared sizes are judged before anything is written, while an entry that
 * proves too long during reading is removed and earlier entries stay.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fs_impl.h"
#include "testing/home_environment.h"
#include "testing/temp_dir.h"
#include "ui/frames/update/zip_extractor_impl.h"

namespace {

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing_support::home_environment);

using testing_support::read_file;
using testing_support::write_file;

// An archive written byte by byte (stored entries), so names and modes can be anything the
// toolkit's own writer would tidy away.
class raw_zip {
 public:
  // `unix_mode` 0 leaves the external attributes empty (an entry made elsewhere).
  raw_zip& add(const std::string& name, const std::string& data, uint32_t unix_mode = 0100644) {
    // The checksum is always the true one, so a refusal cannot be put down to damaged data.
    const uint32_t crc = crc32(data);
    // The local record starts at the current end of the body; the directory record below points
    // back to it.
    const uint32_t offset = static_cast<uint32_t>(body_.size());
    put32(body_, 0x04034b50);
    put16(body_, 20);
    put16(body_, 0x0800);  // names are UTF-8
    put16(body_, 0);       // stored
    put32(body_, 0);       // time and date
    put32(body_, crc);
    // Compressed and full size are equal because the data is stored as it is.
    put32(body_, static_cast<uint32_t>(data.size()));
    put32(body_, static_cast<uint32_t>(data.size()));
    put16(body_, static_cast<uint16_t>(name.size()));
    put16(body_, 0);
    body_ += name;
    body_ += data;

    // Remembers where this directory record starts, so that declare() can patch it later.
    last_central_ = directory_.size();
    put32(directory_, 0x02014b50);
    // The high byte names the system that made the entry. With 3, for Unix, readers take the upper
    // half of the external attributes as the file mode.
    put16(directory_, (3 << 8) | 20);  // made on Unix
    put16(directory_, 20);
    put16(directory_, 0x0800);
    put16(directory_, 0);
    put32(directory_, 0);
    put32(directory_, crc);
    put32(directory_, static_cast<uint32_t>(data.size()));
    put32(directory_, static_cast<uint32_t>(data.size()));
    put16(directory_, static_cast<uint16_t>(name.size()));
    put32(directory_, 0);  // extra and comment lengths
    put32(directory_, 0);  // disk, internal attributes
    // The mode goes into the upper 16 bits, so 0120777 marks the entry as a symbolic link whose
    // data is the link's target.
    put32(directory_, unix_mode << 16);
    put32(directory_, offset);
    directory_ += name;
    ++count_;
    return *this;
  }

  // The last entry's directory record declares `size` bytes once inflated, whatever it holds.
  raw_zip& declare(uint32_t size) {
    std::string field;
    put32(field, size);
    // The full size lies 24 bytes into the record: signature 4, two versions 4, flags 2, method 2,
    // time and date 4, checksum 4, compressed size 4. Needs an earlier add(); the local record
    // keeps the true size, so the two then disagree.
    directory_.replace(last_central_ + 24, 4, field);
    return *this;
  }

  std::string bytes() const {
    // The directory directly follows the entries, so the size of the body is also the directory's
    // offset, as written below. The count goes in twice, for this disk and for the whole archive.
    std::string out = body_ + directory_;
    put32(out, 0x06054b50);
    put32(out, 0);
    put16(out, count_);
    put16(out, count_);
    put32(out, static_cast<uint32_t>(directory_.size()));
    put32(out, static_cast<uint32_t>(body_.size()));
    put16(out, 0);
    return out;
  }

 private:
  static void put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
  }
  static void put32(std::string& out, uint32_t v) {
    // Low half first, so 0x04034b50 is written as the bytes 50 4b 03 04.
    put16(out, v & 0xffff);
    put16(out, v >> 16);
  }
  static uint32_t crc32(const std::string& data) {
    uint32_t crc = 0xffffffff;
    for (unsigned char c : data) {
      crc ^= c;
      // Handles one bit at a time: 0 - (crc & 1) is all ones when the lowest bit is set and zero
      // otherwise, so the polynomial is mixed in only for a set bit.
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
    }
    return ~crc;
  }

  std::string body_;
  std::string directory_;
  size_t last_central_ = 0;
  uint16_t count_ = 0;
};

// The toolkit's own writer, deflating, as a packaging tool would.
void write_wx_zip(const std::string& path,
                  const std::vector<std::pair<std::string, std::string>>& entries) {
  wxFileOutputStream file(wxString::FromUTF8(path));
  // Declared after the file it writes to, so it is destroyed first. Names are written as UTF-8
  // whatever the locale.
  wxZipOutputStream zip(file, -1, wxConvUTF8);
  for (const auto& [name, data] : entries) {
    // A name ending in a slash becomes a folder entry, and its data is ignored.
    if (!name.empty() && name.back() == '/') {
      zip.PutNextDirEntry(wxString::FromUTF8(name));
      continue;
    }
    zip.PutNextEntry(wxString::FromUTF8(name));
    zip.Write(data.data(), data.size());
  }
  // Closing writes the central directory, without which the package cannot be read. A failed
  // ASSERT leaves only this helper; the calling test goes on.
  ASSERT_TRUE(zip.Close());
}

// Everything below `folder`, as relative path -> content ("/" for a folder).
std::map<std::string, std::string> tree(const std::string& folder) {
  std::map<std::string, std::string> out;
  if (!std::filesystem::exists(folder)) return out;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string rel = std::filesystem::relative(item.path(), folder).string();
    out[rel] = item.is_directory() ? "/" : read_file(item.path().string());
  }
  return out;
}

class ZipExtractorTest : public ::testing::Test {
 protected:
  bool extract(const std::string& package) {
    return extractor_.Extract(fs_, qor::path(package), qor::path(destination()));
  }
  // The parent "dest" is not made beforehand either, so the extractor has to create both levels.
  std::string destination() const { return dir_.file("dest/update_pkg"); }
  std::string package() const { return dir_.file("package.zip"); }

  testing_support::temp_dir dir_;
  qor::fs_impl fs_;
  ZipExtractorImpl extractor_;
};

TEST_F(ZipExtractorTest, WritesEveryEntryMakingTheFoldersOnTheWay) {
  // Tovik/bin has no entry of its own and must be made for the file inside it, while Tovik/share
  // is an entry with nothing in it. The empty file must appear as well.
  write_wx_zip(package(), {{"updater.sh", "#!/bin/sh\necho hi\n"},
                           {"Tovik/bin/tavrenholt", std::string(300000, 'x')},
                           {"Tovik/share/", ""},
                           {"P\xc3\xa4ivitys/\xc3\xa4\xc3\xb6.txt", "utf-8 name"},
                           {"empty", ""}});

  ASSERT_TRUE(extract(package()));

  const std::map<std::string, std::string> expected{
      {"updater.sh", "#!/bin/sh\necho hi\n"},
      {"Tovik", "/"},
      {"Tovik/bin", "/"},
      {"Tovik/bin/tavrenholt", std::string(300000, 'x')},
      {"Tovik/share", "/"},
      {"P\xc3\xa4ivitys", "/"},
      {"P\xc3\xa4ivitys/\xc3\xa4\xc3\xb6.txt", "utf-8 name"},
      {"empty", ""},
  };
  EXPECT_EQ(tree(destination()), expected);
}

TEST_F(ZipExtractorTest, EmptyArchiveMakesOnlyTheDestination) {
  write_wx_zip(package(), {});
  ASSERT_TRUE(extract(package()));
  EXPECT_TRUE(std::filesystem::is_directory(destination()));
  EXPECT_TRUE(tree(destination()).empty());
}

TEST_F(ZipExtractorTest, OverwritesWhatTheArchiveHoldsAndKeepsTheRest) {
  std::filesystem::create_directories(destination() + "/bin");
  write_file(destination() + "/bin/app", "old program");
  write_file(destination() + "/notes.txt", "kept");
  write_wx_zip(package(), {{"bin/app", "new"}});

  ASSERT_TRUE(extract(package()));

  EXPECT_EQ(read_file(destination() + "/bin/app"), "new");
  EXPECT_EQ(read_file(destination() + "/notes.txt"), "kept");
}

TEST_F(ZipExtractorTest, EntriesThatWouldLeaveTheDestinationAreRefusedBeforeAnythingIsWritten) {
  // Backslashes count as separators too, whether or not the entry carries a Unix mode. The link
  // case has a harmless name and is refused for its mode alone.
  const struct {
    const char* name;
    uint32_t mode;
  } cases[] = {
      {"../escaped", 0100644},  {"a/../../escaped", 0100644},
      {"..\\escaped", 0100644}, {"a\\..\\..\\escaped", 0},
      {"..", 0100644},          {"/tmp/escaped", 0100644},
      {"link", 0120777},        {"a//b", 0100644},
  };
  for (const auto& c : cases) {
    testing_support::temp_dir dir;
    const std::string package = dir.file("p.zip");
    // A good entry comes first, so an extractor that checked names only while writing would leave
    // first.txt behind and fail the check on the tree.
    write_file(package, raw_zip().add("first.txt", "1").add(c.name, "/etc/passwd", c.mode).bytes());
    const std::string dest = dir.file("a/b/dest");

    EXPECT_FALSE(extractor_.Extract(fs_, qor::path(package), qor::path(dest))) << c.name;

    EXPECT_TRUE(tree(dest).empty()) << c.name;
    // From a/b/dest, both "../escaped" and "a/../../escaped" lead to a/b/escaped; the next check
    // looks one level higher.
    EXPECT_FALSE(std::filesystem::exists(dir.file("a/b/escaped"))) << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir.file("a/escaped"))) << c.name;
  }
}

TEST_F(ZipExtractorTest, DamagedOrForeignPackagesFail) {
  std::string good;
  {
    write_wx_zip(package(), {{"a.txt", "first"}, {"b.bin", std::string(200000, 'q')}});
    good = read_file(package());
  }
  std::string corrupt = good;
  // XOR with a value other than zero is sure to change the byte.
  corrupt[corrupt.size() / 3] ^= 0x5a;  // inside b.bin's compressed data

  // The cut of 30 bytes takes away the whole closing record, which is 22 bytes long without a
  // comment, and the end of the directory before it.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"not a zip", std::string(500, 'z')},
      {"empty file", ""},
      {"cut short", good.substr(0, good.size() - 30)},
      {"corrupt entry", corrupt},
  };
  for (const auto& c : cases) {
    write_file(package(), c.bytes);
    EXPECT_FALSE(extract(package())) << c.name;
  }
  EXPECT_FALSE(extract(dir_.file("missing.zip")));
}

TEST_F(ZipExtractorTest, ALinkAlreadyAtATargetNameIsNotFollowed) {
  const std::string outside = dir_.file("outside.txt");
  write_file(outside, "untouched");
  std::filesystem::create_directories(destination());
  ASSERT_EQ(::symlink(outside.c_str(), (destination() + "/app").c_str()), 0);
  write_wx_zip(package(), {{"app", "replacement"}});

  // Opening the name for writing would follow the link and change the file outside, so the whole
  // extraction has to fail.
  EXPECT_FALSE(extract(package()));
  EXPECT_EQ(read_file(outside), "untouched");
}

TEST(ZipEntryNames, OnlyNamesBelowTheDestinationPass) {
  // A trailing slash and a "." part are accepted. An empty part in the middle is refused, and so
  // is "a/..", which leads back to the destination itself and names nothing below it.
  const struct {
    const char* name;
    bool safe;
  } cases[] = {
      {"updater.sh", true},   {"my app/my app", true}, {"dir/", true},       {"a/./b", true},
      {"..", false},          {"../x", false},         {"a/../../x", false}, {"a/..", false},
      {"/etc/passwd", false}, {"a\\..\\..\\x", false}, {"", false},          {"a//b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ZipExtractorImpl::IsSafeEntryName(c.name), c.safe) << c.name;
  }
}

}  // namespace

namespace {

// Declares `size` for the first entry of a deflated package in its central directory.
void declare_first(std::string& package, uint32_t size) {
  const size_t at = package.find(std::string("PK\x01\x02", 4));
  ASSERT_NE(at, std::string::npos);
  // Same field as in raw_zip, lowest byte first: 1000 is 0x3e8 and becomes e8 03 00 00. Only the
  // directory record changes, not the local one.
  for (int i = 0; i < 4; ++i) package[at + 24 + i] = static_cast<char>((size >> (8 * i)) & 0xff);
}

TEST_F(ZipExtractorTest, AnEntryInflatingPastItsDeclaredSizeIsRefusedAndRemoved) {
  // Deflated zeros: 64 MiB in a package of a few dozen KiB, declared as 1000 bytes.
  write_wx_zip(package(), {{"bomb.bin", std::string(64 * 1024 * 1024, '\0')}});
  std::string bomb = read_file(package());
  // Makes sure that the package really is small, so its own size could not give away what it
  // holds.
  ASSERT_LT(bomb.size(), 1024u * 1024u);
  declare_first(bomb, 1000);
  write_file(package(), bomb);
  EXPECT_FALSE(extract(package()));
  EXPECT_FALSE(std::filesystem::exists(destination() + "/bomb.bin"));

  // A stored entry holding more than it declares, after one that is whole.
  write_file(package(), raw_zip()
                            .add("first.txt", "1")
                            .add("second.bin", std::string(5000, 's'))
                            .declare(100)
                            .bytes());
  EXPECT_FALSE(extract(package()));
  // The excess shows only while the second entry is being read, so the first is already written
  // and stays; just the failing file is removed.
  EXPECT_EQ(read_file(destination() + "/first.txt"), "1");
  EXPECT_FALSE(std::filesystem::exists(destination() + "/second.bin"));
}

TEST_F(ZipExtractorTest, APackageDeclaringMoreThanTheFreeSpaceIsRefusedBeforeAnythingIsWritten) {
  struct statvfs stats {};
  ASSERT_EQ(::statvfs(dir_.path().c_str(), &stats), 0);
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize.
  const uint64_t free = static_cast<uint64_t>(stats.f_bavail) * stats.f_frsize;
  constexpr uint32_t kDeclared = 0xfff00000;  // just under 4 GiB, no ZIP64 marker
  raw_zip zip;
  zip.add("first.txt", "1");
  // One entry more than fits: with 10 GiB free the division gives 2, so i runs from 0 to 2 and
  // three entries declare about 12 GiB. Each holds a single byte, so the package stays small and
  // only the sum of the declared sizes can cause the refusal.
  for (uint64_t i = 0; i <= free / kDeclared; ++i) {
    zip.add("big" + std::to_string(i) + ".bin", "x").declare(kDeclared);
  }
  write_file(package(), zip.bytes());
  EXPECT_FALSE(extract(package()));
  // Not even the destination folder may be made, so the sizes have to be added up before the first
  // step on disk.
  EXPECT_FALSE(std::filesystem::exists(destination()));
}

}  // namespace
