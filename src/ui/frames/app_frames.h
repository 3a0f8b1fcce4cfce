#ifndef UI_FRAMES_APP_FRAMES_H_
#define UI_FRAMES_APP_FRAMES_H_

class wxFrame;

// What windows may ask of the application object: its other windows, each created on first use
// and kept until it goes, and the end of the program. Windows hold this instead of the
// application itself, so that a window test can hand them a fake. GUI thread only.
class AppFrames {
 public:
  virtual ~AppFrames() = default;

  // Shows the window, un-minimises and raises it, and brings the program to the front.
  virtual void ShowFrame(wxFrame* frame) = 0;

  // Each answers the window, creating it (hidden) when it does not exist.
  virtual wxFrame* GetLoginFrame() = 0;
  virtual wxFrame* GetFolderSelectionFrame() = 0;
  virtual wxFrame* GetAboutFrame() = 0;
  virtual wxFrame* GetSettingsFrame() = 0;
  virtual wxFrame* GetTransferQueueFrame() = 0;
  virtual wxFrame* GetRestoreFrame() = 0;
  virtual wxFrame* GetHelpFrame() = 0;
  // Exists from start-up to exit; null only before start-up has made it.
  virtual wxFrame* GetWebAppFrame() = 0;

  // Runs the update dialog modally with no parent; returns when it has closed.
  virtual void ShowUpdateDialog() = 0;
  // Closes every secondary window and hides the web-application window.
  virtual void HideAllFrames() = 0;
  // Ends the program: the main loop ends and the shut-down follows.
  virtual void DestroyAllFrames() = 0;
};

#endif  // UI_FRAMES_APP_FRAMES_H_
