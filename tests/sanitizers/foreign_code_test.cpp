// The sanitizer run must tolerate libraries built the way the toolkit's are; otherwise any test
// that lets WebKit collect garbage can end on a finding that is no fault of ours.
#include <gtest/gtest.h>

#include <memory>

#include "sanitizers/no_rtti_library.h"

TEST(ForeignCode, ALibraryWithoutRttiDropsASharedPointerThroughTheProgramsOwnCopy) {
  // The program's own release of a watched pointer instantiates, and so exports, the copy of the
  // out-of-line release that the library's call then binds to.
  auto mine = std::make_shared<int>(2);
  std::weak_ptr<int> watcher = mine;
  mine.reset();
  ASSERT_TRUE(watcher.expired());

  EXPECT_EQ(no_rtti_library_drop_watched_pointer(), 1);
}
