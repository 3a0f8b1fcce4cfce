/*
 * Drives the registered animations from one timer. Adding the first one starts the timer and
 * removing the last one stops it, with window ids deciding what counts as the same animation. A
 * tick measures the time since the previous one, then walks a copy of the list, so animations may
 * join, leave or be destroyed while it runs.
 */
#include "ui/animation_loop.h"

#include <algorithm>
#include <chrono>

#include "ui/animation.h"

namespace {

int64_t steady_millis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

AnimationLoop& AnimationLoop::Get() {
  static AnimationLoop* instance = new AnimationLoop;
  return *instance;
}

AnimationLoop::AnimationLoop() : clock_(steady_millis) {}

void AnimationLoop::AddAnimation(Animation* animation) {
  if (Contains(animation)) return;
  animations_.push_back(animation);
  if (!IsRunning()) {
    Start(kPeriodMs, wxTIMER_CONTINUOUS);
    // Without this the first tick would count the idle time: last tick at 1000, restarted and
    // ticking at 9000, it reports 0, not 8000.
    rebase_ = true;
  }
}

void AnimationLoop::RemoveAnimation(Animation* animation) {
  const int id = animation->GetId();
  const auto it = std::find_if(animations_.begin(), animations_.end(),
                               [id](const Animation* a) { return a->GetId() == id; });
  if (it != animations_.end()) animations_.erase(it);
  if (animations_.empty()) Stop();
}

void AnimationLoop::Forget(Animation* animation) {
  RemoveAnimation(animation);
  // Nulled, not erased: the walk goes by index, and erasing would shift a later animation into a
  // place already passed.
  for (std::vector<Animation*>* tick : ticking_)
    std::replace(tick->begin(), tick->end(), animation, static_cast<Animation*>(nullptr));
}

void AnimationLoop::Notify() {
  const int64_t now = clock_();
  if (!has_reference_ || rebase_) {
    old_time_ = now;
    has_reference_ = true;
    rebase_ = false;
  }
  const int64_t elapsed = std::max<int64_t>(0, now - old_time_);
  old_time_ = now;

  std::vector<Animation*> tick = animations_;
  ticking_.push_back(&tick);
  // Pops the pointer to the local copy before that copy is destroyed, also when OnCalculate
  // throws.
  struct done_ticking {
    std::vector<std::vector<Animation*>*>& ticking;
    ~done_ticking() { ticking.pop_back(); }
  } guard{ticking_};
  for (size_t i = 0; i < tick.size(); ++i) {
    if (tick[i] == nullptr) continue;  // destroyed by an earlier one in this tick
    tick[i]->OnCalculate(static_cast<float>(elapsed));
    // Checked again, because OnCalculate may have destroyed the widget.
    if (tick[i] != nullptr) tick[i]->Refresh(true, nullptr);
  }
}

void AnimationLoop::SetClock(Clock clock) {
  clock_ = clock ? std::move(clock) : Clock(steady_millis);
  has_reference_ = false;
}

bool AnimationLoop::Contains(const Animation* animation) const {
  const int id = animation->GetId();
  return std::any_of(animations_.begin(), animations_.end(),
                     [id](const Animation* a) { return a->GetId() == id; });
}
