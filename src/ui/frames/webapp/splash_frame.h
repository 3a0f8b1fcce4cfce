#ifndef UI_FRAMES_WEBAPP_SPLASH_FRAME_H_
#define UI_FRAMES_WEBAPP_SPLASH_FRAME_H_

#include <wx/frame.h>

class wxEraseEvent;
class wxPaintEvent;

// A borderless picture window without a task-bar entry, the size of the splash image and
// centred on the screen. It covers the wait between a login and the web application's page.
// Built hidden; the web-application window shows and hides it.
class SplashFrame : public wxFrame {
 public:
  explicit SplashFrame(wxWindow* parent);

 private:
  void OnEraseBackground(wxEraseEvent& event);
  void OnPaint(wxPaintEvent& event);
};

#endif  // UI_FRAMES_WEBAPP_SPLASH_FRAME_H_
