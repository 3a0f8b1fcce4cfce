#ifndef QOR_TESTS_GUI_ENVIRONMENT_H_
#define QOR_TESTS_GUI_ENVIRONMENT_H_

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>

#include <cstdlib>

namespace testing_support {

// A GUI application object for tests that need the toolkit's windowing layer (bitmaps):
// needs a display, which scripts/test provides through Xvfb. Image handlers are installed, as
// the application does early in its start-up.
class GuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    wxApp::SetInstance(new wxApp);
    int argc = 1;
    static char name[] = "tavrenholt_tests";
    char* argv[] = {name, nullptr};
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
      ADD_FAILURE() << "no GUI: run under a display (scripts/test uses Xvfb)";
      std::exit(1);
    }
    wxInitAllImageHandlers();
  }
  void TearDown() override {
    wxTheApp->OnExit();
    wxEntryCleanup();
  }
};

}  // namespace testing_support

#endif  // QOR_TESTS_GUI_ENVIRONMENT_H_
