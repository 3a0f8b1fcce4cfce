#ifndef UI_WEB_TITLE_FILTER_H_
#define UI_WEB_TITLE_FILTER_H_

#include <optional>
#include <string>

namespace ui::web {

// Merges the two ways a page's title reaches the program. WebKit reports the title once per
// script run, with its last value, so a page that sets its title twice in one run would lose
// the first value; every value set through document.title therefore also comes as a script
// message, at once. The engine's own notification still covers <title> changes, but right
// after messages it repeats the last of them, which must not count twice.
class TitleFilter {
 public:
  // A value the page set through document.title: always delivered.
  bool FromScript(const std::string& title);
  // The engine's notification: delivered unless it repeats the script value just delivered.
  bool FromEngine(const std::string& title);
  // A new document: nothing from the old one is awaited.
  void Reset() { awaited_.reset(); }

 private:
  std::optional<std::string> awaited_;
};

}  // namespace ui::web

#endif  // UI_WEB_TITLE_FILTER_H_
