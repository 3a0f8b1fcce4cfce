// tavrenholt: the program. It starts in the tray, logs in and keeps the backup running until
// the user or the session ends it.
#include <wx/app.h>
#include <wx/debug.h>
#include <wx/log.h>

#include "app/app.h"
#include "core/flavour.h"

// Here, so that the factory's registration is linked into the program.
TAVRENHOLT_IMPLEMENT_FLAVOUR(App);

int main(int argc, char** argv) {
  // Assertions inside the toolkit are ignored, and its debug and trace messages dropped.
  wxSetAssertHandler(nullptr);
  wxLog::SetLogLevel(wxLOG_Info);
  return wxEntry(argc, argv);
}
