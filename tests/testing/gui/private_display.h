#ifndef TESTING_GUI_PRIVATE_DISPLAY_H_
#define TESTING_GUI_PRIVATE_DISPLAY_H_

#include <sys/types.h>

#include <string>

namespace testing_support {

// An X server of this test program's own (Xvfb on a free display number), so that GUI tests
// run side by side never share a screen: a capture shows only this program's windows and no
// other program takes the keyboard focus. DISPLAY points at it while it lives. When Xvfb is not
// installed, or TAVRENHOLT_TEST_DISPLAY=shared asks for it, the display already set is used.
class private_display {
 public:
  private_display();
  ~private_display();
  private_display(const private_display&) = delete;
  private_display& operator=(const private_display&) = delete;

  bool started() const { return server_ > 0; }
  const std::string& name() const { return name_; }

 private:
  void start();

  pid_t server_ = -1;
  std::string name_;
};

}  // namespace testing_support

#endif  // TESTING_GUI_PRIVATE_DISPLAY_H_
