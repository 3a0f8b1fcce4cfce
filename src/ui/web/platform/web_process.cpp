#include "ui/web/platform/web_process.h"

namespace ui::web::platform {

int ExecuteProcess(int /*argc*/, char** /*argv*/) { return -1; }

}  // namespace ui::web::platform
