#include "cloud/threaded_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <string>

#include "file_impl.h"
#include "testing/filling_file.h"
#include "testing/temp_dir.h"

namespace qor {
namespace {

constexpr uint64_t kMiB = 1024 * 1024;

std::string pattern(size_t n) {
  std::string v(n, '\0');
  uint32_t x = 54321;
  for (auto& c : v) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return v;
}

// In odd-sized pieces, as a transfer hands them over.
void feed(threaded_writer& writer, const std::string& data, size_t upto) {
  for (size_t off = 0; off < upto;) {
    const size_t n = std::min<size_t>(16384 + 5, upto - off);
    writer.write(data.data() + off, n);
    off += n;
  }
}

TEST(ThreadedWriter, WritesEveryByteInOrderAndRemembersAShortWrite) {
  testing_support::temp_dir dir;
  // Empty, inside one slot, one slot exactly, and more than the whole ring.
  for (const uint64_t size :
       {uint64_t{0}, uint64_t{100}, uint64_t{threaded_writer::kSlotSize}, 21 * kMiB + 7}) {
    SCOPED_TRACE(size);
    const std::string data = pattern(static_cast<size_t>(size));
    const std::string target = dir.file("out");
    file_impl out(path(target), "wb");
    threaded_writer writer(out);
    feed(writer, data, data.size());
    EXPECT_EQ(writer.finish(), 0);
    EXPECT_EQ(out.close(), 0);
    EXPECT_TRUE(testing_support::read_file(target) == data);
  }
  const std::string data = pattern(13 * kMiB);
  for (const uint64_t room : {uint64_t{0}, uint64_t{5 * kMiB}}) {
    SCOPED_TRACE(room);
    testing_support::filling_file out(path(dir.file("full")), room);
    threaded_writer writer(out);
    feed(writer, data, data.size());
    EXPECT_EQ(writer.finish(), ENOSPC);
  }
}

TEST(ThreadedWriter, StopsWithoutFinishWhenTheTransferIsAbandoned) {
  testing_support::temp_dir dir;
  const std::string data = pattern(18 * kMiB);
  const std::string target = dir.file("out");
  file_impl out(path(target), "wb");
  auto abandoned = std::async(std::launch::async, [&] {
    threaded_writer writer(out);
    feed(writer, data, data.size() / 2);
  });
  if (abandoned.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    // The writer's thread cannot be joined: end here rather than hang the run.
    ADD_FAILURE() << "destroying an unfinished writer did not return";
    std::_Exit(1);
  }
  abandoned.get();
  // What was written is the start of what was fed, and no more.
  EXPECT_EQ(out.close(), 0);
  const std::string written = testing_support::read_file(target);
  EXPECT_LE(written.size(), data.size() / 2);
  EXPECT_TRUE(data.compare(0, written.size(), written) == 0);
}

}  // namespace
}  // namespace qor
