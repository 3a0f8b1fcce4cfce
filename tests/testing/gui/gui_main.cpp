// The main of every GUI test program: GoogleTest with the toolkit started once, under the
// display scripts/test provides. Listing the tests (ctest's discovery at build time) needs no
// display, since the environment is set up only when tests run.
#include <gtest/gtest.h>

#include "testing/gui/gui_environment.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new testing_support::gui_environment);
  return RUN_ALL_TESTS();
}
