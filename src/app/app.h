#ifndef APP_APP_H_
#define APP_APP_H_

#include <wx/app.h>

#include <memory>

#include "app/composition.h"

class Launcher;

// The toolkit's application object: owns every long-lived object (Composition) and hands the
// toolkit's hooks to the Launcher, which holds the program's life and its windows (the window
// accessors the other windows use, AppFrames, are the Launcher's).
class App : public wxApp {
 public:
  App();
  ~App() override;

  bool OnInit() override;
  // Ends the process; never returns.
  int OnExit() override;

  // The toolkit of this platform has neither hook; a later launch of the program and the
  // termination signals take their place (Launcher).
  void MacReopenApp();
  bool OSXOnShouldTerminate();

 private:
  Composition composition_;
  std::unique_ptr<Launcher> launcher_;
};

wxDECLARE_APP(App);

#endif  // APP_APP_H_
