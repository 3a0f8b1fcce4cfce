#ifndef UI_FRAMES_UPDATE_PRESENTER_H_
#define UI_FRAMES_UPDATE_PRESENTER_H_

namespace update {

class View;

// Downloads, checks and installs the update the login reply announced. GUI thread.
class Presenter {
 public:
  virtual ~Presenter() = default;

  // Attaches a dialog, or detaches it with nullptr.
  virtual void SetView(View* view) = 0;
  virtual bool IsForcedUpdate() = 0;
  // Starts the download in the background and returns at once.
  virtual void StartUpdate() = 0;
  // Stops the running download and any retry still to come.
  virtual void CancelUpdate() = 0;
};

}  // namespace update

#endif  // UI_FRAMES_UPDATE_PRESENTER_H_
