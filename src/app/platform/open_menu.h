#ifndef APP_PLATFORM_OPEN_MENU_H_
#define APP_PLATFORM_OPEN_MENU_H_

#include <functional>

class wxMenuBar;

// Runs `before` on every mouse press on the menu bar, before the press opens a menu: items
// changed then are laid out as shown. (Items changed while a menu opens keep the size GTK gave
// the old ones.) GUI thread; `before` lives as long as the bar.
void BeforeMenuBarClick(wxMenuBar& bar, std::function<void()> before);

#endif  // APP_PLATFORM_OPEN_MENU_H_
