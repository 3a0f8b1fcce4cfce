/*
 * Exercises the file system layer against a real temp folder: queries, listings, path creation,
 * opening, digests, removal, copying, links and child processes. A fixture gives each of its tests
 * a folder of its own and turns short names into full paths below it; tests build a tree with
 * plain system calls, then compare what the layer returns with what is on disk. Status queries
 * follow links, while listings, recursive removal and size totals leave them out. Failures are
 * expected as return values, empty text or invalid files, not as exceptions, except for one thrown
 * by a caller's callback.
 */
#include "fs_impl.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "file_impl.h"
#include "testing/temp_dir.h"
#include "uuid.h"

namespace qor {
namespace {

using testing_support::read_file;
using testing_support::temp_dir;
using testing_support::write_file;

class FsImplTest : public ::testing::Test {
 protected:
  path at(const std::string& name) const { return path(dir_.file(name)); }
  // A failed ASSERT in this helper leaves the helper, not the test, so the test goes on without
  // the folder; the name is printed to show which one.
  void mkdir(const std::string& name) const {
    ASSERT_EQ(::mkdir(dir_.file(name).c_str(), 0755), 0) << name;
  }
  void write(const std::string& name, const std::string& content) const {
    write_file(dir_.file(name), content);
  }
  std::set<std::string> names(const std::vector<path>& paths) const {
    std::set<std::string> out;
    // Cuts off the temp folder and the one separator after it, so root/a/b becomes a/b. This needs
    // each path to lie below the folder; the set ignores listing order and folds duplicates
    // together.
    for (const path& p : paths) out.insert(p.str().substr(dir_.path().size() + 1));
    return out;
  }

  temp_dir dir_;
  fs_impl fs_;
};

TEST_F(FsImplTest, StatusQueries) {
  write("f", "12345");
  mkdir("d");
  ASSERT_EQ(::symlink(dir_.file("d").c_str(), dir_.file("link_to_d").c_str()), 0);
  const struct {
    const char* name;
    bool exists, file, dir;
  } cases[] = {
      {"f", true, true, false},
      {"d", true, false, true},
      {"missing", false, false, false},
      {"link_to_d", true, false, true},  // status follows links
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs_.exists(at(c.name)), c.exists);
    EXPECT_EQ(fs_.file_exists(at(c.name)), c.file);
    EXPECT_EQ(fs_.dir_exists(at(c.name)), c.dir);
  }
  EXPECT_EQ(fs_.get_file_size(at("f")), 5u);
  EXPECT_EQ(fs_.get_file_size(at("missing")), 0u);
  EXPECT_EQ(fs_.get_last_modified(at("missing")), 0u);

  // Stretches the file without writing data; 6 GiB does not fit in 32 bits, so a narrowed size
  // would show.
  ASSERT_EQ(::truncate(dir_.file("f").c_str(), 6ll << 30), 0);
  uint64_t size = 7, modified = 7;
  ASSERT_TRUE(fs_.get_file_info(at("f"), size, modified));
  EXPECT_EQ(size, 6ull << 30);
  EXPECT_EQ(modified, fs_.get_last_modified(at("f")));
  EXPECT_GT(modified, 1600000000u);
  // Reset to known values: a failed query must leave both outputs alone, hence 7 + 7 = 14 below.
  size = modified = 7;
  EXPECT_FALSE(fs_.get_file_info(at("missing"), size, modified));
  EXPECT_EQ(size + modified, 14u);
}

TEST_F(FsImplTest, SocketAndFifoAreNeitherFileNorFolder) {
  ASSERT_EQ(::mkfifo(dir_.file("fifo").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = dir_.file("sock");
  ASSERT_LT(sock_path.size(), sizeof(addr.sun_path));
  // copy adds no terminating zero; it comes from the zeroed addr, and the strict length check
  // above leaves room for it.
  sock_path.copy(addr.sun_path, sock_path.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  for (const char* name : {"fifo", "sock"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(fs_.exists(at(name)));
    EXPECT_FALSE(fs_.file_exists(at(name)));
    EXPECT_FALSE(fs_.dir_exists(at(name)));
  }
  // Listings skip them too.
  EXPECT_TRUE(fs_.ls(path(dir_.path())).empty());
  ::close(sock);
}

TEST_F(FsImplTest, LsReportsFilesAndFoldersButNotLinks) {
  write("file", "x");
  mkdir("sub");
  write("sub/inner", "y");
  ASSERT_EQ(::symlink(dir_.file("file").c_str(), dir_.file("link").c_str()), 0);
  ASSERT_EQ(::symlink(dir_.file("sub").c_str(), dir_.file("dirlink").c_str()), 0);
  auto entries = fs_.ls(path(dir_.path()));
  // Directory order is unspecified, so the entries are sorted before being checked by index.
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.first.str() < b.first.str(); });
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, at("file"));
  EXPECT_FALSE(entries[0].second);
  EXPECT_EQ(entries[1].first, at("sub"));
  EXPECT_TRUE(entries[1].second);
  // The links are not followed by the recursive listings either.
  EXPECT_EQ(names(fs_.ls_files(path(dir_.path()))), (std::set<std::string>{"file", "sub/inner"}));
  EXPECT_EQ(names(fs_.ls_dirs(path(dir_.path()))), (std::set<std::string>{"sub"}));
}

TEST_F(FsImplTest, RecursiveListings) {
  mkdir("a");
  mkdir("a/b");
  mkdir("a/b/c");
  mkdir("e");
  write("top", "1");
  write("a/one", "1");
  write("a/b/c/deep", "1");
  const std::vector<path> dirs = fs_.ls_dirs(path(dir_.path()));
  EXPECT_EQ(names(dirs), (std::set<std::string>{"a", "a/b", "a/b/c", "e"}));
  // Each folder comes before its contents.
  for (size_t i = 0; i < dirs.size(); ++i) {
    // Fails if an earlier entry lies inside a later one: a must precede a/b, while siblings such
    // as a and e may come in either order.
    for (size_t j = 0; j < i; ++j) EXPECT_FALSE(dirs[j].is_sub_folder_of(dirs[i]));
  }
  EXPECT_EQ(names(fs_.ls_files(path(dir_.path()))),
            (std::set<std::string>{"top", "a/one", "a/b/c/deep"}));
  std::atomic<bool> cancel{false};
  std::vector<path> seen;
  EXPECT_TRUE(fs_.ls_files(path(dir_.path()), cancel, [&](const path& p) { seen.push_back(p); }));
  EXPECT_EQ(names(seen), names(fs_.ls_files(path(dir_.path()))));
}

TEST_F(FsImplTest, TrailingSlashGivesSingleSeparator) {
  mkdir("d");
  write("d/f", "");
  const auto entries = fs_.ls(path(dir_.path() + "/"));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first, at("d"));
  EXPECT_EQ(fs_.ls_files(path(dir_.path() + "/d/")), std::vector<path>{at("d/f")});
}

TEST_F(FsImplTest, MissingFolderListsNothing) {
  int calls = 0;
  std::atomic<bool> cancel{false};
  // The callback forms report a missing folder by returning false; the form that returns a list
  // has no such signal and just comes back empty.
  EXPECT_FALSE(fs_.ls(at("missing"), [&](const path&, bool) { ++calls; }));
  EXPECT_FALSE(fs_.ls_dirs(at("missing"), [&](const path&) { ++calls; }));
  EXPECT_FALSE(fs_.ls_files(at("missing"), [&](const path&) { ++calls; }));
  EXPECT_FALSE(fs_.ls_files(at("missing"), cancel, [&](const path&) { ++calls; }));
  EXPECT_TRUE(fs_.ls(at("missing")).empty());
  EXPECT_EQ(calls, 0);
}

TEST_F(FsImplTest, CancellableListing) {
  mkdir("d");
  for (int i = 0; i < 5; ++i) write("d/f" + std::to_string(i), "");
  write("g", "");
  std::atomic<bool> cancel{true};
  int calls = 0;
  // A cancelled walk still returns true, so the result alone does not tell a full listing from one
  // cut short; the caller has to look at its flag.
  EXPECT_TRUE(fs_.ls_files(path(dir_.path()), cancel, [&](const path&) { ++calls; }));
  EXPECT_EQ(calls, 0);

  // Set from inside the walk, at depth: it ends at once.
  cancel = false;
  // There are six files to find, five of them one level down. Whichever comes first, the flag must
  // be read again before the next callback, so the count stops at 1.
  EXPECT_TRUE(fs_.ls_files(path(dir_.path()), cancel, [&](const path&) {
    ++calls;
    cancel = true;
  }));
  EXPECT_EQ(calls, 1);
}

TEST_F(FsImplTest, ThrowingCallbackPropagates) {
  mkdir("d");
  write("d/f", "");
  EXPECT_THROW(fs_.ls_files(path(dir_.path()), [](const path&) { throw std::runtime_error("x"); }),
               std::runtime_error);
}

TEST_F(FsImplTest, UnknownEntryTypeFallsBackToLstat) {
  write("f", "");
  mkdir("d");
  ASSERT_EQ(::symlink(dir_.file("f").c_str(), dir_.file("l").c_str()), 0);
  using kind = fs_impl::entry_kind;
  EXPECT_EQ(fs_impl::classify(DT_UNKNOWN, at("f")), kind::file);
  EXPECT_EQ(fs_impl::classify(DT_UNKNOWN, at("d")), kind::folder);
  // A link to a regular file comes out as other, so the fallback must look at the link itself and
  // not at its target.
  EXPECT_EQ(fs_impl::classify(DT_UNKNOWN, at("l")), kind::other);
  EXPECT_EQ(fs_impl::classify(DT_UNKNOWN, at("missing")), kind::other);
  EXPECT_EQ(fs_impl::classify(DT_LNK, at("f")), kind::other);
  EXPECT_EQ(fs_impl::classify(DT_REG, at("missing")), kind::file);  // no stat on the fast path
  EXPECT_EQ(fs_impl::classify(DT_DIR, at("missing")), kind::folder);
}

TEST_F(FsImplTest, Mkpath) {
  const path deep = at("x/y/z");
  fs_.mkpath(deep);
  EXPECT_TRUE(fs_.dir_exists(at("x")));
  EXPECT_TRUE(fs_.dir_exists(deep));
  write("x/y/z/f", "keep");
  fs_.mkpath(deep);
  // Repeated trailing slashes must not count as further levels, and existing folders are left with
  // their contents.
  fs_.mkpath(path(deep.str() + "//"));
  EXPECT_EQ(read_file(dir_.file("x/y/z/f")), "keep");
  // A backslash is part of a name.
  fs_.mkpath(at("p\\q"));
  EXPECT_TRUE(fs_.dir_exists(at("p\\q")));
  // A failing level does not stop the walk, and nothing throws.
  write("file", "");
  fs_.mkpath(at("file/under"));
  EXPECT_FALSE(fs_.exists(at("file/under")));
}

TEST_F(FsImplTest, OpenForms) {
  {
    // The file has to be closed before it is read below, as buffered text may reach the disk no
    // sooner; the inner scopes see to that.
    auto w = fs_.open_w(at("t"));
    ASSERT_TRUE(w->is_valid());
    w->fputs("text");
  }
  {
    auto wb = fs_.open_wb(at("b"));
    ASSERT_TRUE(wb->is_valid());
    EXPECT_EQ(wb->fwrite("\x00\x01", 1, 2), 2u);
  }
  char buf[8] = {};
  EXPECT_EQ(fs_.open_r(at("t"))->fread(buf, 1, sizeof(buf)), 4u);
  EXPECT_EQ(fs_.open_rb(at("b"))->fread(buf, 1, sizeof(buf)), 2u);
  EXPECT_FALSE(fs_.open_rb(at("missing"))->is_valid());
  EXPECT_FALSE(fs_.open_wb(at("missing/x"))->is_valid());
}

TEST_F(FsImplTest, PrivateCreateMakesOnlyANewFile) {
  {
    auto out = fs_.create_private_wb(at("new"));
    ASSERT_TRUE(out->is_valid());
    EXPECT_EQ(out->fwrite("abc", 1, 3), 3u);
    EXPECT_EQ(out->close(), 0);
  }
  struct stat st {};
  ASSERT_EQ(::stat(dir_.file("new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read_file(dir_.file("new")), "abc");
  // Nothing at the name is opened or emptied, not even through a link to a missing file.
  ASSERT_EQ(::symlink(dir_.file("absent").c_str(), dir_.file("dangling").c_str()), 0);
  // The dangling link is the telling case: a plain create would follow it and make the absent
  // file, so the name itself must count as taken.
  for (const char* taken : {"new", "dangling"}) {
    EXPECT_FALSE(fs_.create_private_wb(at(taken))->is_valid()) << taken;
  }
  EXPECT_EQ(read_file(dir_.file("new")), "abc");
  EXPECT_FALSE(std::filesystem::exists(dir_.file("absent")));
  EXPECT_FALSE(fs_.create_private_wb(at("missing/x"))->is_valid());
}

// An upload opens its file without following a link anywhere below the folder it was found in:
// a link put in place of the file or of a folder on its way could lead anywhere.
TEST_F(FsImplTest, OpenBelowFollowsNoLinkAfterTheRoot) {
  mkdir("root");
  mkdir("root/sub");
  mkdir("outside");
  write("root/sub/f.txt", "inside");
  write("outside/f.txt", "outside");
  ASSERT_EQ(::symlink(dir_.file("outside/f.txt").c_str(), dir_.file("root/sub/link.txt").c_str()),
            0);
  ASSERT_EQ(::symlink(dir_.file("outside").c_str(), dir_.file("root/linked").c_str()), 0);
  ASSERT_EQ(::symlink(dir_.file("root").c_str(), dir_.file("root_link").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir_.file("root/fifo").c_str(), 0600), 0);
  // Some rows turn on a detail: sub/../sub leads back to the same file but is refused for its
  // dots; root/subway.txt shares its opening text with root/sub yet is not below it; and the fifo
  // has no writer, so an ordinary blocking open would wait there.
  const struct {
    const char* root;
    const char* file;
    const char* content;  // null: refused
  } cases[] = {
      {"root", "root/sub/f.txt", "inside"},
      {"root_link", "root_link/sub/f.txt", "inside"},  // the root itself may be a link
      {"root/", "root/sub/f.txt", "inside"},
      {"root", "root/sub/link.txt", nullptr},
      {"root", "root/linked/f.txt", nullptr},
      {"root", "root/sub/../sub/f.txt", nullptr},
      {"root", "root/sub", nullptr},
      {"root", "root/fifo", nullptr},
      {"root", "root/missing.txt", nullptr},
      {"root", "outside/f.txt", nullptr},
      {"root/sub", "root/subway.txt", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.root) + " " + c.file);
    // A refusal still gives a file object, just an invalid one, so it can be asked without a null
    // check.
    std::unique_ptr<file> f = fs_.open_rb_below(at(c.root), at(c.file));
    ASSERT_EQ(f->is_valid(), c.content != nullptr);
    if (c.content == nullptr) continue;
    std::string read(64, '\0');
    // Shrinks the 64-byte buffer to the count actually read, 6 for "inside", before comparing.
    read.resize(f->fread(read.data(), 1, read.size()));
    EXPECT_EQ(read, c.content);
  }
  // No root: no link anywhere on the way, from the file system's root on.
  EXPECT_TRUE(fs_.open_rb_below(path(), at("root/sub/f.txt"))->is_valid());
  // With an empty root the check begins at the file system's root, so the case above needs the
  // temp folder's own path to be free of links.
  EXPECT_FALSE(fs_.open_rb_below(path(), at("root_link/sub/f.txt"))->is_valid());
}

// A write in place keeps the size, yet changes the stamp.
TEST_F(FsImplTest, StampOfAnOpenFileChangesWithEveryWrite) {
  write("f", "12345");
  std::unique_ptr<file> f = fs_.open_rb_below(path(), at("f"));
  file_stamp before;
  ASSERT_TRUE(f->get_stamp(before));
  EXPECT_EQ(before.size, 5u);
  EXPECT_TRUE(before.regular);
  file_stamp again;
  ASSERT_TRUE(f->get_stamp(again));
  EXPECT_TRUE(again.same_content_as(before));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  file_stamp after = before;
  // Time stamps have the kernel's tick as their grain: write until one has passed.
  while (after.same_content_as(before) && std::chrono::steady_clock::now() < deadline) {
    // Same length, other bytes, so the size cannot reveal the change and a time stamp has to. The
    // handle opened earlier must see it, which works because the write reuses the same file and
    // does not replace it.
    write("f", "54321");
    ASSERT_TRUE(f->get_stamp(after));
  }
  EXPECT_EQ(after.size, 5u);
  EXPECT_FALSE(after.same_content_as(before));
  EXPECT_FALSE(file_impl(nullptr).get_stamp(after));
}

TEST_F(FsImplTest, DigestsOfKnownVectors) {
  write("empty", "");
  write("abc", "abc");
  // An empty file has a digest of its own, which keeps it apart from the empty text returned on
  // failure.
  EXPECT_EQ(fs_.get_md5(at("empty")), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(fs_.get_md5(at("abc")), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(fs_.get_sha256(at("empty")),
            "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
  EXPECT_EQ(fs_.get_sha256(at("abc")),
            "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  EXPECT_EQ(fs_.get_sha512(at("abc")),
            "DDAF35A193617ABACC417349AE20413112E6FA4E89A97EA20A9EEEE64B55D39A"
            "2192992A274FC1A836BA3C23A3FEEBBD454D4423643CE80E2A9AC94FA54CA49F");
  for (const char* name : {"missing"}) {
    EXPECT_EQ(fs_.get_md5(at(name)), "");
    EXPECT_EQ(fs_.get_sha256(at(name)), "");
    EXPECT_EQ(fs_.get_sha512(at(name)), "");
  }
}

TEST_F(FsImplTest, DigestsAcrossBlockBoundaries) {
  // One million 'a': spans many 1024-byte blocks and ends inside the 1 MiB MD5 block;
  // 1 MiB + 1 makes MD5 read a second block.
  write("million", std::string(1000000, 'a'));
  // 1,000,000 bytes are 976 full blocks of 1024 and a last one of 576, so a partial final block is
  // hashed too.
  EXPECT_EQ(fs_.get_md5(at("million")), "7707D6AE4E027C70EEA2A935C2296F21");
  EXPECT_EQ(fs_.get_sha256(at("million")),
            "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0");
  write("mib1", std::string(1048577, 'a'));
  write("copy", "");
  ASSERT_TRUE(fs_.cp(at("mib1"), at("copy")));
  EXPECT_EQ(fs_.get_md5(at("mib1")), fs_.get_md5(at("copy")));
  // Two failed digests would also be equal, both empty; the length of 32 hex digits rules that
  // out.
  EXPECT_EQ(fs_.get_md5(at("mib1")).size(), 32u);
}

TEST_F(FsImplTest, ReadErrorGivesNoDigest) {
  // A folder opens for reading but every read fails.
  mkdir("d");
  // Taking the failed read for the end of the file would give the digest of empty input, so the
  // two must be told apart.
  EXPECT_EQ(fs_.get_md5(at("d")), "");
  EXPECT_EQ(fs_.get_sha256(at("d")), "");
  EXPECT_EQ(fs_.get_sha512(at("d")), "");
}

TEST_F(FsImplTest, RemoveForms) {
  write("f", "");
  mkdir("empty");
  mkdir("full");
  write("full/x", "");
  EXPECT_TRUE(fs_.rm(at("f")));
  EXPECT_FALSE(fs_.rm(at("f")));
  EXPECT_TRUE(fs_.rm(at("empty")));
  EXPECT_FALSE(fs_.rm(at("full")));

  mkdir("tree");
  mkdir("tree/a");
  mkdir("tree/a/b");
  write("tree/a/b/f", "1");
  write("tree/g", "2");
  EXPECT_EQ(fs_.rm_r(at("tree")), 0);
  EXPECT_FALSE(fs_.exists(at("tree")));
  EXPECT_NE(fs_.rm_r(at("tree")), 0);

  // A link is neither removed nor followed, so its folder stays.
  mkdir("keep");
  write("target", "safe");
  mkdir("linked");
  ASSERT_EQ(::symlink(dir_.file("target").c_str(), dir_.file("linked/l").c_str()), 0);
  ASSERT_EQ(::symlink(dir_.file("keep").c_str(), dir_.file("linked/dl").c_str()), 0);
  write("keep/precious", "p");
  EXPECT_NE(fs_.rm_r(at("linked")), 0);
  // Here the path handed in is itself a link to a folder; following it would delete keep/precious.
  EXPECT_NE(fs_.rm_r(at("linked/dl")), 0);
  EXPECT_TRUE(fs_.exists(at("linked")));
  EXPECT_EQ(read_file(dir_.file("target")), "safe");
  EXPECT_EQ(read_file(dir_.file("keep/precious")), "p");
}

TEST_F(FsImplTest, Copy) {
  write("src", std::string("a\0b", 3));
  // Longer than the source, so leftovers would show if the copy did not cut the old content off.
  write("dst", "old content that is longer");
  EXPECT_TRUE(fs_.cp(at("src"), at("dst")));
  EXPECT_EQ(read_file(dir_.file("dst")), std::string("a\0b", 3));
  write("empty", "");
  EXPECT_TRUE(fs_.cp(at("empty"), at("dst")));
  EXPECT_EQ(read_file(dir_.file("dst")), "");
  EXPECT_FALSE(fs_.cp(at("missing"), at("dst2")));
  EXPECT_FALSE(fs_.exists(at("dst2")));
  EXPECT_FALSE(fs_.cp(at("src"), at("no/dir/dst")));
  // Copying a file onto itself must not empty it.
  EXPECT_FALSE(fs_.cp(at("src"), at("src")));
  EXPECT_EQ(read_file(dir_.file("src")), std::string("a\0b", 3));
}

TEST_F(FsImplTest, DirSizeAndStats) {
  mkdir("a");
  mkdir("a/b");
  write("a/one", "123");
  write("a/b/two", "4567");
  write("three", "89");
  ASSERT_EQ(::symlink(dir_.file("three").c_str(), dir_.file("link").c_str()), 0);
  // 3 + 4 + 2 = 9 bytes; the link to three adds nothing, where following it would give 11.
  EXPECT_EQ(fs_.get_dir_size(path(dir_.path())), 9u);
  EXPECT_EQ(fs_.get_dir_size(at("missing")), 0u);

  uint64_t bytes = 0, folders = 0, files = 0;
  fs_.get_dir_stats(path(dir_.path()), bytes, folders, files);
  EXPECT_EQ(bytes, 9u);
  EXPECT_EQ(folders, 2u);
  EXPECT_EQ(files, 3u);
  // The three counters are added to, not set, so this second call doubles them; a caller has to
  // start them at zero.
  fs_.get_dir_stats(path(dir_.path()), bytes, folders, files);
  EXPECT_EQ(bytes, 18u);
  EXPECT_EQ(folders, 4u);
  EXPECT_EQ(files, 6u);
}

TEST_F(FsImplTest, Links) {
  write("f", "data");
  EXPECT_EQ(fs_.symlink(at("f"), at("s"), ""), 0);
  EXPECT_EQ(read_file(dir_.file("s")), "data");
  EXPECT_NE(fs_.symlink(at("f"), at("s"), ""), 0);
  fs_.hardlink(at("f"), at("h"));
  struct stat a, b;
  ASSERT_EQ(::stat(dir_.file("f").c_str(), &a), 0);
  ASSERT_EQ(::stat(dir_.file("h").c_str(), &b), 0);
  // Two names with one inode number are the same file, where a copy would have its own.
  EXPECT_EQ(a.st_ino, b.st_ino);
  fs_.hardlink(at("missing"), at("h2"));  // reports nothing
  EXPECT_FALSE(fs_.exists(at("h2")));
}

TEST_F(FsImplTest, ExecuteThroughShellAndRunWithoutOne) {
  EXPECT_EQ(fs_.execute("exit 0", ""), 0);
  EXPECT_NE(fs_.execute("exit 3", ""), 0);

  EXPECT_EQ(fs_.run({"true"}), 0);
  // run hands back the exact exit code, while execute is held to no more than zero or nonzero.
  EXPECT_EQ(fs_.run({"sh", "-c", "exit 7"}), 7);
  EXPECT_EQ(fs_.run({}), -1);
  EXPECT_EQ(fs_.run({dir_.file("no-such-program")}), -1);
  // $$ is the shell's own process id, so the child dies by a signal and has no exit code; that
  // gives -1, as does a program that cannot be started.
  EXPECT_EQ(fs_.run({"sh", "-c", "kill -9 $$"}), -1);

  // An argument full of shell syntax arrives as one literal word.
  const std::string nasty = dir_.file("a b; touch pwned $(touch pwned2) 'q\"");
  EXPECT_EQ(fs_.run({"touch", nasty}), 0);
  EXPECT_TRUE(fs_.file_exists(path(nasty)));
  EXPECT_FALSE(fs_.exists(at("pwned")));
  // If a shell ran the substitution, its file would land in the current folder, so the relative
  // name is checked as well.
  EXPECT_FALSE(fs_.exists(path("pwned2")));
  EXPECT_FALSE(fs_.exists(at("pwned2")));
}

TEST_F(FsImplTest, VolumesAreEmptyHere) {
  EXPECT_EQ(fs_.get_volumes(), 0u);
  EXPECT_EQ(fs_.get_volume_name(L"/"), L"");
  EXPECT_EQ(fs_.get_volume_serial(L"/"), 0u);
  std::wstring name = L"untouched";
  unsigned long serial = 5;
  // The call writes to neither output, so whatever the caller put there stays.
  fs_.get_volume_info(L"/", name, serial);
  EXPECT_EQ(name, L"untouched");
  EXPECT_EQ(serial, 5u);
}

TEST(Uuid, VersionFourTextsDiffer) {
  const std::string a = gen_uuid();
  const std::string b = gen_uuid();
  EXPECT_NE(a, b);
  for (const std::string& u : {a, b}) {
    ASSERT_EQ(u.size(), 36u);
    for (size_t i : {8, 13, 18, 23}) EXPECT_EQ(u[i], '-') << u;
    EXPECT_EQ(u[14], '4') << u;
    // The variant digit has the top bits 10, which leaves 8 (1000), 9 (1001), a (1010) and b
    // (1011).
    EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos) << u;
    for (size_t i = 0; i < u.size(); ++i) {
      if (u[i] == '-') continue;
      EXPECT_TRUE((u[i] >= '0' && u[i] <= '9') || (u[i] >= 'a' && u[i] <= 'f')) << u;
    }
  }
}

}  // namespace
}  // namespace qor
