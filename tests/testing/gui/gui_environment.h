#ifndef TESTING_GUI_GUI_ENVIRONMENT_H_
#define TESTING_GUI_GUI_ENVIRONMENT_H_

#include <gtest/gtest.h>

#include <memory>

#include "testing/temp_dir.h"

class wxGUIEventLoop;

namespace testing_support {

class private_display;

// The toolkit for a whole GUI test program: a home folder of its own (settings, logs and the
// web engine's data stay in a temporary folder), the GTK backend on X11 with the text
// environment fixed to UTF-8, one wx application object with an active event loop, image
// handlers, and the application object as the target of dispatch_async_main. Runs on an X
// server of its own (private_display) when Xvfb is installed, else on the display set. A window
// manager is never assumed. A failed toolkit assertion fails the running test instead of opening a
// message box, and the toolkit's log messages go to stderr.
class gui_environment : public ::testing::Environment {
 public:
  gui_environment();
  ~gui_environment() override;

  void SetUp() override;
  void TearDown() override;

  // The home folder of this test program; valid between SetUp and TearDown.
  static const temp_dir& home();

 private:
  std::unique_ptr<private_display> display_;
  std::unique_ptr<temp_dir> home_;
  std::unique_ptr<wxGUIEventLoop> loop_;
};

}  // namespace testing_support

#endif  // TESTING_GUI_GUI_ENVIRONMENT_H_
