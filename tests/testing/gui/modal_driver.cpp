#include "testing/gui/modal_driver.h"

#include <wx/dialog.h>

namespace testing_support {

modal_driver::modal_driver(int fallback) : fallback_(fallback) { Register(); }

modal_driver::~modal_driver() { Unregister(); }

void modal_driver::answer(int code, std::function<void(wxDialog&)> prepare) {
  replies_.push_back({code, std::move(prepare)});
}

int modal_driver::Enter(wxDialog* dialog) {
  titles_.push_back(dialog->GetTitle().utf8_string());
  if (replies_.empty()) {
    ++unexpected_;
    return fallback_;
  }
  reply next = std::move(replies_.front());
  replies_.pop_front();
  if (next.prepare) next.prepare(*dialog);
  return next.code;
}

void modal_driver::Exit(wxDialog*) {}

}  // namespace testing_support
