/*
 * Starts the toolkit once before the tests and takes it down after them. SetUp goes from the
 * outside in: display, home folder and environment variables come first because the toolkit reads
 * them as it starts, then the application object, then the event loop that the pump functions
 * drive. TearDown detaches the loop and the dispatch target before the application object is
 * deleted, and lets the home folder and display go last.
 */
#include "testing/gui/gui_environment.h"

#include <stdlib.h>
#include <wx/app.h>
#include <wx/debug.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include <clocale>
#include <cstdlib>

#include "testing/gui/private_display.h"
#include "ui/main_thread.h"

namespace testing_support {
namespace {

gui_environment* g_current = nullptr;

// The final 0 keeps a value that is already set, so an exported GDK_BACKEND wins over the x11
// given below.
void set_default(const char* name, const char* value) { ::setenv(name, value, 0); }

// A failed toolkit assertion fails the test that caused it; the toolkit's own handler would
// open a message box and wait for a click that never comes.
void fail_test(const wxString& file, int line, const wxString& func, const wxString& cond,
               const wxString& msg) {
  ADD_FAILURE_AT(file.utf8_string().c_str(), line)
      << "wx assertion in " << func.utf8_string() << ": " << cond.utf8_string() << " "
      << msg.utf8_string();
}

}  // namespace

gui_environment::gui_environment() = default;
gui_environment::~gui_environment() = default;

void gui_environment::SetUp() {
  display_ = std::make_unique<private_display>();
  home_ = std::make_unique<temp_dir>();
  ::setenv("HOME", home_->path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", home_->file(".config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", home_->file(".local/share").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", home_->file(".cache").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", home_->path().c_str(), 1);  // private (0700) like the real one
  ::setenv("LANG", "C.UTF-8", 1);
  ::unsetenv("LC_ALL");
  ::unsetenv("LANGUAGE");
  set_default("GDK_BACKEND", "x11");
  set_default("NO_AT_BRIDGE", "1");
  set_default("WEBKIT_DISABLE_COMPOSITING_MODE", "1");
  set_default("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  set_default("LIBGL_ALWAYS_SOFTWARE", "1");
  std::setlocale(LC_ALL, "C.UTF-8");

  wxSetAssertHandler(fail_test);
  wxApp::SetInstance(new wxApp);
  int argc = 1;
  static char name[] = "tavrenholt_gui_tests";
  char* argv[] = {name, nullptr};
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    // ADD_FAILURE is not fatal, so without the exit the tests would go on with no toolkit started.
    ADD_FAILURE() << "no GUI: run under a display (scripts/test uses Xvfb)";
    std::exit(1);
  }
  // Tests destroy their frames as they go; losing the last one must not end the application.
  wxTheApp->SetExitOnFrameDelete(false);
  // The toolkit's own messages go to stderr: its default target shows them in message boxes.
  delete wxLog::SetActiveTarget(new wxLogStderr);
  wxInitAllImageHandlers();
  // This loop is never run as a main loop: it is only made active, so that the pump can dispatch
  // from it.
  loop_ = std::make_unique<wxGUIEventLoop>();
  wxEventLoopBase::SetActive(loop_.get());
  MainThread::Get().SetEvtHandler(wxTheApp);
  g_current = this;
}

void gui_environment::TearDown() {
  g_current = nullptr;
  MainThread::Get().SetEvtHandler(nullptr);
  wxEventLoopBase::SetActive(nullptr);
  loop_.reset();
  wxTheApp->OnExit();
  wxEntryCleanup();
  home_.reset();
  display_.reset();
}

// Valid only while g_current is set, which is the last step of SetUp and undone first in TearDown.
const temp_dir& gui_environment::home() { return *g_current->home_; }

}  // namespace testing_support
