/*
 * Drives the rotating log sink through an spdlog logger and checks the files it leaves in a
 * temporary folder: when a line causes a rotation, how the numbered files move up, what a failed
 * rotation does and how names are built. The sink XORs each byte it writes, so the tests undo that
 * before comparing. Files a test prepares may hold plain text, because rotation leaves their
 * content as it is.
 */
#include <gtest/gtest.h>
#include <spdlog/common.h>
#include <spdlog/logger.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "xor_encrypted_rotating_file_sink.h"

namespace qor {
namespace {

constexpr size_t kMax = 5242880;

// XOR with the same byte is its own inverse, so this also turns plain text into what the sink
// would have written.
std::string descramble(std::string text) {
  for (char& c : text) c = static_cast<char>(c ^ LOG_SCRAMBLE_BYTE);
  return text;
}

bool exists(const std::string& name) {
  // lstat does not follow links, so a dangling link counts as existing too.
  struct stat st;
  return ::lstat(name.c_str(), &st) == 0;
}

off_t size_of(const std::string& name) {
  struct stat st;
  // A missing file gives -1, which keeps it apart from an empty one.
  return ::stat(name.c_str(), &st) == 0 ? st.st_size : -1;
}

mode_t mode_of(const std::string& name) {
  struct stat st;
  // The mask drops the file type bits and keeps the permission bits.
  return ::stat(name.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A logger that writes the bare message and a newline through the sink, and keeps the errors
// the sink raises.
struct sink_fixture {
  sink_fixture(const std::string& base, size_t max_size) {
    sink = std::make_shared<xor_encrypted_rotating_file_sink_mt>(base, max_size, 5);
    logger = std::make_shared<spdlog::logger>("test", sink);
    logger->set_pattern("%v");
    // Flushes after every message, so a test can read the file while the logger is still open.
    logger->flush_on(spdlog::level::trace);
    // spdlog catches what a sink throws and passes the text here. The handler captures this, so
    // the fixture must not be copied or moved.
    logger->set_error_handler([this](const std::string& message) { errors.push_back(message); });
  }
  std::shared_ptr<xor_encrypted_rotating_file_sink_mt> sink;
  std::shared_ptr<spdlog::logger> logger;
  std::vector<std::string> errors;
};

TEST(LogSink, RotatesOnlyWhenALineWouldPassTheLimit) {
  struct rotation_case {
    const char* what;
    off_t existing;      // size of the file found at start; -1 for none
    size_t line_length;  // with its newline
    bool rotates;
  };
  // The limit itself is still allowed: with 10 bytes left, a 10-byte line stays in the file and a
  // 30-byte line rotates it.
  const rotation_case cases[] = {
      {"30 bytes from 10 below the limit", kMax - 10, 30, true},
      {"exactly up to the limit", kMax - 10, 10, false},
      {"an existing full file rotates on the first line", kMax, 1, true},
      {"a new file", -1, 30, false},
  };
  for (const rotation_case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::temp_dir dir;
    const std::string base = dir.file("tavrenholt_vane.log");
    if (c.existing >= 0) {
      testing_support::write_file(base, "");
      // Extends the empty file to the wanted size without writing megabytes of data.
      ASSERT_EQ(::truncate(base.c_str(), c.existing), 0);
    }
    sink_fixture f(base, kMax);
    const std::string line(c.line_length - 1, 'x');
    f.logger->info(line);
    EXPECT_TRUE(f.errors.empty());
    const std::string rotated = dir.file("tavrenholt_vane.1.log");
    if (c.rotates) {
      EXPECT_EQ(size_of(rotated), c.existing);
      EXPECT_EQ(descramble(testing_support::read_file(base)), line + "\n");
    } else {
      EXPECT_FALSE(exists(rotated));
      // For a new file the -1 becomes 0, so the expected size is 0 + 30.
      EXPECT_EQ(size_of(base), std::max<off_t>(c.existing, 0) + c.line_length);
    }
  }
}

TEST(LogSink, RotationShiftsTheFilesDropsTheOldestAndStartsAPrivateFile) {
  testing_support::temp_dir dir;
  const std::string base = dir.file("tavrenholt_vane.log");
  testing_support::write_file(base, "current");
  for (int i = 1; i <= 5; ++i) {
    testing_support::write_file(dir.file("tavrenholt_vane." + std::to_string(i) + ".log"),
                                "old " + std::to_string(i));
  }
  // "current" has 7 bytes and "newest" with its newline 7 more; 14 passes the limit of 10, so the
  // first line rotates.
  sink_fixture f(base, 10);
  f.logger->info("newest");
  EXPECT_TRUE(f.errors.empty());

  EXPECT_EQ(testing_support::read_file(dir.file("tavrenholt_vane.1.log")), "current");
  for (int i = 2; i <= 5; ++i) {
    // Each slot now holds what the one below it held, so "old 5" is gone.
    EXPECT_EQ(testing_support::read_file(dir.file("tavrenholt_vane." + std::to_string(i) + ".log")),
              "old " + std::to_string(i - 1));
  }
  EXPECT_FALSE(exists(dir.file("tavrenholt_vane.6.log")));
  EXPECT_EQ(descramble(testing_support::read_file(base)), "newest\n");
  EXPECT_EQ(mode_of(base), 0600u);
}

TEST(LogSink, EveryByteIsScrambledAndTheFileIsPrivate) {
  testing_support::temp_dir dir;
  const std::string base = dir.file("tavrenholt_vane.log");
  {
    sink_fixture f(base, kMax);
    f.logger->info("first line {}", 1);
    f.logger->warn("second line");
  }
  const std::string raw = testing_support::read_file(base);
  EXPECT_EQ(raw.find("line"), std::string::npos);
  EXPECT_EQ(raw.find('\n'), std::string::npos);
  EXPECT_EQ(descramble(raw), "first line 1\nsecond line\n");
  EXPECT_EQ(mode_of(base), 0600u);
}

TEST(LogSink, FailedRotationReportsAndGoesOnWritingToTheBaseFile) {
  testing_support::temp_dir dir;
  const std::string base = dir.file("tavrenholt_vane.log");
  const std::string blocked = dir.file("tavrenholt_vane.5.log");
  // Scrambled beforehand, because the sink appends to this file and the whole of it is descrambled
  // at the end.
  testing_support::write_file(base, descramble("kept\n"));
  // The oldest slot holds a folder that is not empty, so it cannot be removed to make room.
  ASSERT_EQ(::mkdir(blocked.c_str(), 0700), 0);
  testing_support::write_file(blocked + "/inside", "");

  sink_fixture f(base, 8);
  f.logger->info("after failure");
  f.logger->info("and later");

  // Both lines try to rotate: 5 + 14 bytes and then 19 + 10 pass the limit of 8, so each reports
  // one error and is still written.
  ASSERT_EQ(f.errors.size(), 2u);
  // Compares the start only, since the system's error text follows.
  EXPECT_EQ(f.errors[0].rfind("rotating_file_sink: failed removing " + blocked + ": ", 0), 0u)
      << f.errors[0];
  EXPECT_EQ(descramble(testing_support::read_file(base)), "kept\nafter failure\nand later\n");
}

TEST(LogSink, UnopenableFileFailsConstruction) {
  testing_support::temp_dir dir;
  // The parent folder does not exist, and the sink must throw instead of creating it.
  EXPECT_THROW(
      xor_encrypted_rotating_file_sink_mt(dir.file("missing/tavrenholt_vane.log"), kMax, 5),
      spdlog::spdlog_ex);
}

TEST(LogSink, RotatedNamesPutTheIndexBeforeTheExtension) {
  struct name_case {
    const char* base;
    size_t index;
    const char* expected;
  };
  // Only the last dot of the file name starts an extension. A dot in a folder name or at the start
  // of the file name does not, so the index goes to the end there; index 0 leaves the name as it
  // is.
  const name_case cases[] = {
      {"/logs/tavrenholt_vane.log", 0, "/logs/tavrenholt_vane.log"},
      {"/logs/tavrenholt_vane.log", 5, "/logs/tavrenholt_vane.5.log"},
      {"/logs/archive.tar.gz", 2, "/logs/archive.tar.2.gz"},
      {"/logs.d/plain", 1, "/logs.d/plain.1"},
      {"/logs/.hidden", 3, "/logs/.hidden.3"},
  };
  for (const name_case& c : cases) {
    EXPECT_EQ(xor_encrypted_rotating_file_sink_mt::calc_filename(c.base, c.index), c.expected)
        << c.base;
  }
}

}  // namespace
}  // namespace qor
