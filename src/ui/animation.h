#ifndef UI_ANIMATION_H_
#define UI_ANIMATION_H_

#include <wx/window.h>

class wxDC;
class wxEraseEvent;
class wxPaintEvent;

// The base window of every owner-drawn widget that moves. It paints itself through a graphics
// context (antialiased, Cairo on GTK) and, while started, is advanced by the one shared
// AnimationLoop. Every animation takes a freshly reserved window id, which is its identity in
// the loop. GUI thread only.
class Animation : public wxWindow {
 public:
  // `fps` and `id` are accepted for the callers' sake and not applied: all animations tick at
  // the loop's rate, and each window gets an id of its own.
  Animation(wxWindow* parent, int fps, int id, const wxPoint& pos = wxDefaultPosition,
            const wxSize& size = wxDefaultSize);
  // Leaves the loop (stopping its timer when this was the last animation) before the window
  // goes, so the loop never holds a dangling pointer.
  ~Animation() override;

  // Draws the whole widget: every pixel, since the background is never erased.
  virtual void OnRender(wxDC& dc) = 0;
  // Advances the animation's state by `elapsedMs`; must not repaint (the loop does).
  virtual void OnCalculate(float elapsedMs) = 0;

  // Joins the loop and clears the stopped flag; starting a started animation changes nothing.
  void Start();
  // Raises the stopped flag; with `removeNow` also leaves the loop at once. Without it the
  // animation stays registered until it removes itself on a later tick.
  void Stop(bool removeNow);
  bool IsStopped() const { return stopped_; }

 private:
  void OnPaint(wxPaintEvent& event);
  void OnEraseBackground(wxEraseEvent& event);

  bool stopped_ = false;
};

#endif  // UI_ANIMATION_H_
