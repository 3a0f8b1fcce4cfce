#include "app/app.h"

#include <string>
#include <vector>

#include "app/launcher.h"

App::App()
    : composition_(this),
      launcher_(std::make_unique<Launcher>(composition_, *this, LauncherSeams::Program())) {}

// Only after a start-up that answered false; every other end goes through OnExit.
App::~App() = default;

bool App::OnInit() {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(argv[i].utf8_string());
  return launcher_->OnInit(args);
}

int App::OnExit() { return launcher_->OnExit(); }

void App::MacReopenApp() { launcher_->MacReopenApp(); }

bool App::OSXOnShouldTerminate() { return launcher_->OSXOnShouldTerminate(); }
