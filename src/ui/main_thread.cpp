/*
 * Wraps a function in a toolkit event and queues it on the registered handler, whose event loop
 * later runs it through Execute.
 */
#include "ui/main_thread.h"

#include <wx/event.h>

namespace {

// The toolkit's own deferred-call event, carrying a copy of the function.
class FunctionCallEvent : public wxAsyncMethodCallEvent {
 public:
  FunctionCallEvent(wxEvtHandler* target, std::function<void()> fn)
      : wxAsyncMethodCallEvent(target), fn_(std::move(fn)) {}

  wxEvent* Clone() const override { return new FunctionCallEvent(*this); }
  void Execute() override { fn_(); }

 private:
  std::function<void()> fn_;
};

}  // namespace

MainThread& MainThread::Get() {
  static MainThread instance;  // constant-initialised: usable before any constructor runs
  return instance;
}

void MainThread::SetEvtHandler(wxEvtHandler* handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = handler;
}

void MainThread::ExecuteAsync(const std::function<void()>& fn) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An empty function is dropped here, since calling it in Execute would throw on the GUI thread.
  if (handler_ == nullptr || !fn) return;
  // The handler takes ownership of the event, so nothing is deleted here.
  handler_->QueueEvent(new FunctionCallEvent(handler_, fn));
}

void dispatch_async_main(const std::function<void()>& fn) { MainThread::Get().ExecuteAsync(fn); }
