#ifndef UI_ANIMATION_LOOP_H_
#define UI_ANIMATION_LOOP_H_

#include <wx/timer.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class Animation;

// The one clock of all animated widgets: an 8 ms toolkit timer on the GUI thread that runs
// exactly while at least one animation is started. Each tick tells every started animation how
// many milliseconds passed since the previous tick and invalidates it; the first tick after
// the timer starts from idle reports about 0 ms. Time is read from a monotonic clock, so a
// change of the wall clock never makes a step negative; there is no upper clamp, so a tick
// delayed by a busy GUI thread reports the real time that passed. GUI thread only.
class AnimationLoop : public wxTimer {
 public:
  // Milliseconds on a monotonic scale.
  using Clock = std::function<int64_t()>;

  static constexpr int kPeriodMs = 8;

  // The single instance. It is never destroyed: a timer torn down after the toolkit at process
  // exit would crash.
  static AnimationLoop& Get();

  // Appends `animation` unless one with its window id is registered; starts the timer from
  // idle (and re-bases the clock) when it was not running.
  void AddAnimation(Animation* animation);
  // Erases the entry with `animation`'s window id; stops the timer when none is left.
  void RemoveAnimation(Animation* animation);
  // RemoveAnimation for an animation being destroyed: a tick under way skips it too.
  void Forget(Animation* animation);

  // One tick: every animation registered when it began is advanced exactly once, in the order
  // they were started, also when one of them stops itself meanwhile.
  void Notify() override;

  // Replaces the clock ticks read (tests step time exactly); an empty one restores the steady
  // clock. The next tick takes its reading as the new reference.
  void SetClock(Clock clock);

  bool Contains(const Animation* animation) const;
  size_t Count() const { return animations_.size(); }

 private:
  AnimationLoop();

  std::vector<Animation*> animations_;
  bool rebase_ = false;
  bool has_reference_ = false;
  int64_t old_time_ = 0;
  Clock clock_;
  // The copies of the list that ticks under way walk (more than one only when an animation
  // runs a nested event loop from its tick).
  std::vector<std::vector<Animation*>*> ticking_;
};

#endif  // UI_ANIMATION_LOOP_H_
