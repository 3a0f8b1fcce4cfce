#ifndef UI_WEB_TITLE_FILTER_H_
#define UI_WEB_TITLE_FILTER_H_

#include <deque>
#include <string>

namespace ui::web {

// Merges the two ways a page's title reaches the program. WebKit reports the title once per
// script run, with its last value and a little later, so a page that sets its title twice in
// one run would lose the first value; every value set through document.title therefore also
// comes as a script message, at once and in order, and so does the title a change of the
// <title> element leaves when the page's script yields. The engine's own notification still
// covers pages without the script, but when it only reports values already delivered as
// messages it must not count them twice.
class TitleFilter {
 public:
  // A value the page set through document.title: always delivered.
  bool FromScript(const std::string& title);
  // The engine's notification: delivered unless it reports a script value already delivered.
  bool FromEngine(const std::string& title);
  // A new document: nothing from the old one is awaited.
  void Reset() { unconfirmed_.clear(); }

 private:
  // Script values the engine has not reported yet, oldest first. A run that ends on the title
  // already shown is never reported, so the oldest are let go beyond a few.
  std::deque<std::string> unconfirmed_;
};

}  // namespace ui::web

#endif  // UI_WEB_TITLE_FILTER_H_
