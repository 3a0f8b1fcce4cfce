// The web engine's helper executable. WebKitGTK needs none: nothing on this platform starts it,
// and run by hand it ends at once with the engine's answer for a process that is no
// sub-process, -1 (exit status 255).
#include "ui/web/platform/web_process.h"

int main(int argc, char** argv) { return ui::web::platform::ExecuteProcess(argc, argv); }
