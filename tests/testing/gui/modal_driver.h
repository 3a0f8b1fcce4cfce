#ifndef TESTING_GUI_MODAL_DRIVER_H_
#define TESTING_GUI_MODAL_DRIVER_H_

#include <wx/modalhook.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

class wxDialog;

namespace testing_support {

// Answers modal dialogs instead of showing them, so a test never blocks in ShowModal. Each
// dialog takes the next queued answer: `prepare` runs first with the dialog (to tick its check
// box, read its labels), then ShowModal returns `code`. A dialog with no answer queued is
// answered with `fallback` and counted in unexpected(). Installed while the driver lives.
class modal_driver : public wxModalDialogHook {
 public:
  explicit modal_driver(int fallback = 0);
  ~modal_driver() override;

  void answer(int code, std::function<void(wxDialog&)> prepare = {});

  // Titles of the dialogs seen, in order.
  const std::vector<std::string>& titles() const { return titles_; }
  int shown() const { return static_cast<int>(titles_.size()); }
  int unexpected() const { return unexpected_; }

 protected:
  int Enter(wxDialog* dialog) override;
  void Exit(wxDialog* dialog) override;

 private:
  struct reply {
    int code;
    std::function<void(wxDialog&)> prepare;
  };
  std::deque<reply> replies_;
  std::vector<std::string> titles_;
  int fallback_;
  int unexpected_ = 0;
};

}  // namespace testing_support

#endif  // TESTING_GUI_MODAL_DRIVER_H_
