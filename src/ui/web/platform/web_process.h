#ifndef UI_WEB_PLATFORM_WEB_PROCESS_H_
#define UI_WEB_PLATFORM_WEB_PROCESS_H_

namespace ui::web::platform {

// The web engine's entry point for its sub-processes: runs this process as one of them when its
// arguments ask for it and returns its exit status, or returns -1 when the process is not one.
// WebKitGTK starts its web, network and GPU processes from its own install folder, never from
// this program's executables, so here every process gets -1. Needs no toolkit and no engine.
int ExecuteProcess(int argc, char** argv);

}  // namespace ui::web::platform

#endif  // UI_WEB_PLATFORM_WEB_PROCESS_H_
