/*
 * Makes changes in a temp folder and checks which events the watcher reports, in what order and in
 * which batch. The watcher posts its batches to a closure_queue; recorded events and batch numbers
 * change only when the test pumps that queue, so they stay on the test's own thread and need no
 * lock. Tests wait for an expected event with a time limit, and often prove that something is
 * absent by first waiting for a marker file made after it. The last tests swap single inotify
 * calls to bring about kernel limits.
 */
#include "fs_watcher.h"

#include <errno.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/inotify.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "closure_queue.h"
#include "platform/inotify_fs_watcher.h"
#include "testing/temp_dir.h"

namespace qor {
namespace {

namespace stdfs = std::filesystem;
using std::chrono::milliseconds;
using testing_support::temp_dir;
using testing_support::write_file;

constexpr milliseconds kLatency{100};
// How long a change may take to arrive on a loaded machine.
constexpr milliseconds kPatience{15000};

// The batch is kept for messages and the coalescing test but left out of ==, so expected values
// can carry 0 there.
struct seen {
  std::string path;
  int type;
  int batch;
  bool operator==(const seen& o) const { return path == o.path && type == o.type; }
};

std::ostream& operator<<(std::ostream& out, const seen& s) {
  return out << "{" << s.path << ", " << s.type << ", batch " << s.batch << "}";
}

void append(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "ab");
  ASSERT_NE(f, nullptr);
  fputs(text.c_str(), f);
  fclose(f);
}

// A watcher on a temp folder whose batches are run by the test's own pump.
class FsWatcherTest : public ::testing::Test {
 protected:
  std::string root() const { return dir_.path(); }
  std::string at(const std::string& name) const { return dir_.file(name); }

  fs_watcher_options options(milliseconds latency = kLatency) {
    fs_watcher_options o;
    fs_poster queue_poster = queue_.poster();
    // Numbers each batch so that tests can tell what was handed over together.
    o.poster = [this, queue_poster](std::function<void()> batch) {
      // The local poster and the batch are captured by value because both are needed after the
      // call that received them. The number goes up when the batch runs, before its events are
      // recorded, so the first batch is 1.
      queue_poster([this, batch] {
        ++batches_;
        batch();
      });
    };
    o.latency = latency;
    o.on_rescan_needed = [this] { ++rescans_; };
    return o;
  }

  fs_watcher::callback recorder() {
    return [this](const fs_event& e) { events_.push_back({e.path.str(), e.type, batches_}); };
  }

  void watch(milliseconds latency = kLatency) {
    watcher_ = fs_watcher::create_for(root(), recorder(), options(latency));
  }

  // Runs posted batches until `done` holds; false when it never does.
  bool pump_until(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    // The condition is tested before the deadline, so one that already holds succeeds at once, and
    // nothing is pumped in that case.
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      queue_.wait(milliseconds(20));
      queue_.run_pending();
    }
    return true;
  }

  bool saw(const std::string& path, int type) const {
    return std::any_of(events_.begin(), events_.end(),
                       [&](const seen& s) { return s.path == path && s.type == type; });
  }

  bool saw_any_below(const std::string& folder) const {
    // Matches plain text at the start of the path, so at("old") would also match at("older"). With
    // a trailing slash the folder's own events are left out and just those inside it count.
    return std::any_of(events_.begin(), events_.end(),
                       [&](const seen& s) { return s.path.rfind(folder, 0) == 0; });
  }

  // Writes a marker file and pumps until it is reported: everything the kernel queued before
  // it has then been handed over.
  void settle() {
    // The growing number gives every call a new name; with a repeated one, saw would find the old
    // event and return too early.
    std::string marker = at("marker-" + std::to_string(markers_++));
    write_file(marker, "x");
    ASSERT_TRUE(pump_until([&] { return saw(marker, fs_created); }));
  }

  std::vector<seen> events_for(const std::string& path) const {
    std::vector<seen> out;
    for (const seen& s : events_) {
      if (s.path == path) out.push_back(s);
    }
    return out;
  }

  temp_dir dir_;
  // A second folder that is not watched, for moves across the border and for link targets.
  temp_dir outside_;
  closure_queue queue_;
  std::vector<seen> events_;
  int batches_ = 0;
  int rescans_ = 0;
  int markers_ = 0;
  // Declared last and so destroyed first, while the queue and the records its callbacks use are
  // still there.
  std::unique_ptr<fs_watcher> watcher_;
};

TEST_F(FsWatcherTest, FileLifecycleInNestedFolderReportsAbsolutePaths) {
  stdfs::create_directories(at("a/b"));
  watch();
  std::string file = at("a/b/photo.jpg");

  write_file(file, "one");
  // Each step waits for its event before the next change, so that a quick create and remove cannot
  // meet in one batch.
  ASSERT_TRUE(pump_until([&] { return saw(file, fs_created); }));
  append(file, "two");
  ASSERT_TRUE(pump_until([&] { return saw(file, fs_modified); }));
  stdfs::remove(file);
  ASSERT_TRUE(pump_until([&] { return saw(file, fs_removed); }));

  std::vector<int> types;
  for (const seen& s : events_for(file)) types.push_back(s.type);
  // Created first, removed last, nothing but modifications between.
  ASSERT_GE(types.size(), 3u);
  EXPECT_EQ(types.front(), fs_created);
  EXPECT_EQ(types.back(), fs_removed);
  for (size_t i = 1; i + 1 < types.size(); ++i) EXPECT_EQ(types[i], fs_modified);
}

TEST_F(FsWatcherTest, FolderEventsAndRemovalOfTheWatchedFolder) {
  watch();
  stdfs::create_directory(at("new"));
  ASSERT_TRUE(pump_until([&] { return saw(at("new"), fs_created); }));
  stdfs::remove(at("new"));
  ASSERT_TRUE(pump_until([&] { return saw(at("new"), fs_removed); }));

  stdfs::remove_all(root());
  EXPECT_TRUE(pump_until([&] { return saw(root(), fs_removed); }));
}

TEST_F(FsWatcherTest, NothingFromBeforeCreationIsReported) {
  stdfs::create_directories(at("old/deep"));
  write_file(at("old/deep/f"), "x");
  write_file(at("g"), "x");
  watch();
  // Silence cannot be waited for; once the marker has arrived, anything queued earlier would have
  // been seen.
  settle();
  EXPECT_FALSE(saw_any_below(at("old")));
  EXPECT_FALSE(saw_any_below(at("g")));
}

TEST_F(FsWatcherTest, MovesInsideIntoAndOutOfTheTree) {
  write_file(at("inside"), "1");
  write_file(at("leaving"), "2");
  write_file(outside_.file("arriving"), "3");
  watch();

  stdfs::rename(at("inside"), at("renamed"));
  stdfs::rename(outside_.file("arriving"), at("arrived"));
  stdfs::rename(at("leaving"), outside_.file("left"));
  settle();

  // A rename inside the tree is one pair: from, then at once to.
  auto from = std::find(events_.begin(), events_.end(), seen{at("inside"), fs_moved_from, 0});
  ASSERT_NE(from, events_.end());
  ASSERT_NE(from + 1, events_.end());
  EXPECT_EQ(*(from + 1), (seen{at("renamed"), fs_moved_to, 0}));

  // Comparing whole lists also shows that a move across the border gives exactly one event for the
  // path, with no created or removed beside it.
  EXPECT_EQ(events_for(at("arrived")), (std::vector<seen>{{at("arrived"), fs_moved_to, 0}}));
  EXPECT_EQ(events_for(at("leaving")), (std::vector<seen>{{at("leaving"), fs_moved_from, 0}}));
  EXPECT_FALSE(saw_any_below(outside_.path()));
}

TEST_F(FsWatcherTest, RenamedFolderReportsUnderItsNewName) {
  stdfs::create_directories(at("before/sub"));
  watch();
  stdfs::rename(at("before"), at("after"));
  // The kernel's watch belongs to the folder itself and not to its name, so the watcher has to
  // change the path it reports for before and for sub below it.
  write_file(at("after/sub/f"), "x");
  ASSERT_TRUE(pump_until([&] { return saw(at("after/sub/f"), fs_created); }));
  EXPECT_FALSE(saw_any_below(at("before/")));
  EXPECT_TRUE(saw(at("before"), fs_moved_from));
  EXPECT_TRUE(saw(at("after"), fs_moved_to));
}

TEST_F(FsWatcherTest, FolderMovedOutIsNoLongerWatchedAndOneMovedInIs) {
  stdfs::create_directories(at("going/sub"));
  stdfs::create_directories(outside_.file("coming/sub"));
  watch();

  stdfs::rename(at("going"), outside_.file("gone"));
  stdfs::rename(outside_.file("coming"), at("came"));
  // A watch left on this folder would still fire after the move and show up under going/, its old
  // path.
  write_file(outside_.file("gone/sub/f"), "x");
  // A folder moved in is reported by its moved-to alone; its watches exist by then.
  ASSERT_TRUE(pump_until([&] { return saw(at("came"), fs_moved_to); }));
  write_file(at("came/sub/f"), "x");
  ASSERT_TRUE(pump_until([&] { return saw(at("came/sub/f"), fs_created); }));
  settle();

  EXPECT_TRUE(saw(at("going"), fs_moved_from));
  EXPECT_FALSE(saw_any_below(at("going/")));
  EXPECT_FALSE(saw_any_below(outside_.path()));
}

TEST_F(FsWatcherTest, NestedTreeMadeAtOnceIsReportedAndWatched) {
  watch();
  // Inner folders may exist before a watch on x can be set, and then they raise no events of their
  // own; the watcher has to look inside new folders and report what it finds.
  stdfs::create_directories(at("x/y/z"));
  write_file(at("x/y/z/early"), "x");
  write_file(at("x/early"), "x");

  for (const char* item : {"x", "x/y", "x/y/z", "x/y/z/early", "x/early"}) {
    EXPECT_TRUE(pump_until([&] { return saw(at(item), fs_created); })) << item;
  }
  // Each reported folder comes before what is inside it.
  auto first = [&](const std::string& path) {
    return std::find_if(events_.begin(), events_.end(),
                        [&](const seen& s) { return s.path == path; });
  };
  EXPECT_LT(first(at("x")), first(at("x/y")));
  EXPECT_LT(first(at("x/y")), first(at("x/y/z")));
  EXPECT_LT(first(at("x/y/z")), first(at("x/y/z/early")));

  write_file(at("x/y/z/late"), "x");
  EXPECT_TRUE(pump_until([&] { return saw(at("x/y/z/late"), fs_created); }));
}

TEST_F(FsWatcherTest, SymbolicLinksAreNotFollowed) {
  stdfs::create_directories(outside_.file("target/sub"));
  stdfs::create_directory_symlink(outside_.file("target"), at("before-link"));
  watch();
  stdfs::create_directory_symlink(outside_.file("target"), at("after-link"));
  ASSERT_TRUE(pump_until([&] { return saw(at("after-link"), fs_created); }));

  write_file(outside_.file("target/f"), "x");
  write_file(outside_.file("target/sub/g"), "x");
  stdfs::create_directory(outside_.file("target/sub/new"));
  settle();
  EXPECT_FALSE(saw_any_below(at("before-link/")));
  EXPECT_FALSE(saw_any_below(at("after-link/")));
  EXPECT_FALSE(saw_any_below(outside_.path()));
}

TEST_F(FsWatcherTest, RepeatsWithinABatchAreCoalesced) {
  watch(milliseconds(300));
  std::string file = at("big");
  write_file(file, "");
  for (int i = 0; i < 50; ++i) append(file, std::string(4096, 'x'));
  settle();

  std::vector<seen> seen_for_file = events_for(file);
  ASSERT_FALSE(seen_for_file.empty());
  EXPECT_EQ(seen_for_file.front().type, fs_created);
  // Batch numbers are all that is compared, so a create and a modify of the file in one batch fail
  // too: the modify has to be absorbed.
  for (size_t i = 1; i < seen_for_file.size(); ++i) {
    const seen& before = seen_for_file[i - 1];
    // A later batch may report the file again; one batch never repeats itself.
    if (before.batch == seen_for_file[i].batch)
      ADD_FAILURE() << before << " then " << seen_for_file[i];
  }
}

TEST_F(FsWatcherTest, NoCallbackAfterDestroyEvenForAPostedBatch) {
  watch();
  write_file(at("f"), "x");
  ASSERT_TRUE(queue_.wait(kPatience));  // posted, not yet run
  // The closure is already in the queue at this point, so it has to notice, when run, that the
  // watcher has been stopped.
  watcher_->Destroy();
  queue_.run_pending();
  EXPECT_TRUE(events_.empty());
  watcher_.reset();
  queue_.run_pending();
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(rescans_, 0);
}

TEST_F(FsWatcherTest, DestroyInsideACallbackEndsTheBatch) {
  int calls = 0;
  watcher_ = fs_watcher::create_for(
      root(),
      [&](const fs_event&) {
        ++calls;
        // The watcher is gone when this returns, so the code running the batch must not touch it
        // again and must drop the event for the second file.
        watcher_.reset();  // the owner drops the watcher while its batch runs
      },
      options(milliseconds(300)));
  write_file(at("one"), "x");
  write_file(at("two"), "x");
  ASSERT_TRUE(pump_until([&] { return calls > 0; }));
  queue_.wait(milliseconds(500));
  queue_.run_pending();
  EXPECT_EQ(calls, 1);
}

TEST_F(FsWatcherTest, MissingFolderGivesAnIdleWatcher) {
  watcher_ = fs_watcher::create_for(at("missing"), recorder(), options());
  ASSERT_NE(watcher_, nullptr);
  // Creating the folder afterwards does not wake the watcher; it goes on reporting nothing.
  stdfs::create_directory(at("missing"));
  write_file(at("missing/f"), "x");
  queue_.wait(milliseconds(300));
  queue_.run_pending();
  EXPECT_TRUE(events_.empty());
  watcher_->Destroy();
}

TEST_F(FsWatcherTest, EmptyCallbackOrPosterIsRefused) {
  EXPECT_THROW(fs_watcher::create_for(root(), nullptr, options()), std::invalid_argument);
  fs_watcher_options no_poster = options();
  no_poster.poster = nullptr;
  EXPECT_THROW(fs_watcher::create_for(root(), recorder(), no_poster), std::invalid_argument);
}

// The kernel's failure reports, provoked through the system-call seam.
class FsWatcherLimitsTest : public FsWatcherTest {
 protected:
  void watch_with(inotify_calls calls) {
    watcher_ = std::make_unique<inotify_fs_watcher>(root(), recorder(), options(), calls);
  }
};

TEST_F(FsWatcherLimitsTest, QueueOverflowAsksForARescanAndWatchingGoesOn) {
  inotify_calls calls = inotify_calls::system();
  auto overflowed = std::make_shared<std::atomic<bool>>(false);
  auto read = calls.read;
  // The first read that returns events gets an overflow report appended.
  calls.read = [read, overflowed](int fd, void* buffer, size_t size) -> ssize_t {
    // Asks for less than the buffer holds, so one more event header fits behind the real ones.
    ssize_t got = read(fd, buffer, size - sizeof(inotify_event));
    // The flag is flipped only when the read returned something, thanks to the short circuit, so
    // an empty read does not use up the one overflow.
    if (got <= 0 || overflowed->exchange(true)) return got;
    inotify_event overflow{};
    // An overflow belongs to no watch, hence -1; the zeroed length says that no name follows the
    // header.
    overflow.wd = -1;
    overflow.mask = IN_Q_OVERFLOW;
    memcpy(static_cast<char*>(buffer) + got, &overflow, sizeof overflow);
    return got + static_cast<ssize_t>(sizeof overflow);
  };
  watch_with(calls);

  write_file(at("f"), "x");
  ASSERT_TRUE(pump_until([&] { return rescans_ == 1; }));
  EXPECT_TRUE(saw(at("f"), fs_created));
  stdfs::create_directory(at("d"));
  write_file(at("d/g"), "x");
  EXPECT_TRUE(pump_until([&] { return saw(at("d/g"), fs_created); }));
  EXPECT_EQ(rescans_, 1);
}

TEST_F(FsWatcherLimitsTest, WatchLimitAsksForARescanAndOtherFoldersStayWatched) {
  stdfs::create_directory(at("full-before"));
  stdfs::create_directory(at("fine"));
  inotify_calls calls = inotify_calls::system();
  // Saved before the member is replaced, so that the wrapper can pass other paths on to the real
  // call.
  auto add_watch = calls.add_watch;
  calls.add_watch = [add_watch](int fd, const char* path, uint32_t mask) {
    if (strstr(path, "/full-") != nullptr) {
      // ENOSPC is what inotify gives when the user's watch limit is reached.
      errno = ENOSPC;
      return -1;
    }
    return add_watch(fd, path, mask);
  };
  watch_with(calls);
  // The folder present at the start could not be watched.
  ASSERT_TRUE(pump_until([&] { return rescans_ == 1; }));

  stdfs::create_directory(at("full-later"));
  ASSERT_TRUE(pump_until([&] { return rescans_ == 2; }));
  // The folder's creation is seen through the watch on its parent, so it is reported although its
  // own watch failed.
  EXPECT_TRUE(saw(at("full-later"), fs_created));

  write_file(at("fine/f"), "x");
  EXPECT_TRUE(pump_until([&] { return saw(at("fine/f"), fs_created); }));
}

}  // namespace
}  // namespace qor
