#ifndef TESTING_GUI_MODAL_DRIVER_H_
#define TESTING_GUI_MODAL_DRIVER_H_

#include <wx/modalhook.h>

#include <chrono>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

class wxDialog;
class wxTimer;

namespace testing_support {

// Answers modal dialogs instead of showing them, so a test never blocks in ShowModal. Each
// dialog takes the next queued answer: `prepare` runs first with the dialog (to tick its check
// box, read its labels), then ShowModal returns `code`. A dialog with no answer queued is
// answered with `fallback` and counted in unexpected(). Installed while the driver lives.
//
// A dialog can instead be shown for real, its own modal loop running, and operated from inside
// it (interact): the dialog's own buttons and keys then decide what ShowModal returns. A dialog
// that is still open after `limit` is ended with `fallback` and counted in timed_out(), so a
// broken dialog fails its test instead of hanging it.
class modal_driver : public wxModalDialogHook {
 public:
  explicit modal_driver(int fallback = 0);
  ~modal_driver() override;

  void answer(int code, std::function<void(wxDialog&)> prepare = {});
  // The next dialog is shown; `operate` runs once its modal loop runs.
  void interact(std::function<void(wxDialog&)> operate,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

  // Titles of the dialogs seen, in order.
  const std::vector<std::string>& titles() const { return titles_; }
  int shown() const { return static_cast<int>(titles_.size()); }
  int unexpected() const { return unexpected_; }
  int timed_out() const { return timed_out_; }

 protected:
  int Enter(wxDialog* dialog) override;
  void Exit(wxDialog* dialog) override;

 private:
  struct reply {
    int code;
    std::function<void(wxDialog&)> prepare;
    std::function<void(wxDialog&)> operate;
    std::chrono::milliseconds limit;
  };
  struct session;

  void start_session(wxDialog& dialog, reply next);

  std::deque<reply> replies_;
  std::list<std::unique_ptr<session>> sessions_;
  std::vector<std::string> titles_;
  int fallback_;
  int unexpected_ = 0;
  int timed_out_ = 0;
};

}  // namespace testing_support

#endif  // TESTING_GUI_MODAL_DRIVER_H_
