#include "app/tray_menu_bar.h"

#include <wx/frame.h>
#include <wx/menu.h>

#include <memory>
#include <utility>
#include <vector>

#include "app/platform/open_menu.h"
#include "app/tray_menu.h"
#include "core/config.h"

void AttachTrayMenuBar(wxFrame& frame, task_bar_icon::Presenter& presenter,
                       std::function<void(int id)> choose) {
  auto* menu = new wxMenu;
  auto shown = std::make_shared<std::vector<TrayMenuItem>>(BuildTrayMenu(presenter));
  FillTrayMenu(*menu, *shown);
  // Refilled only when the session's state changed what it shows.
  auto refresh = [menu, shown, &presenter] {
    std::vector<TrayMenuItem> items = BuildTrayMenu(presenter);
    if (items == *shown) return;
    FillTrayMenu(*menu, items);
    *shown = std::move(items);
  };
  auto* bar = new wxMenuBar;
  bar->Append(menu, wxString::FromUTF8(config::APP_NAME));
  frame.SetMenuBar(bar);
  // A click refills it before it opens; opening it by the keyboard refills it as it opens.
  BeforeMenuBarClick(*bar, refresh);
  frame.Bind(wxEVT_MENU_OPEN, [menu, refresh](wxMenuEvent& event) {
    if (event.GetMenu() == menu) refresh();
    event.Skip();
  });
  frame.Bind(
      wxEVT_MENU, [choose = std::move(choose)](wxCommandEvent& event) { choose(event.GetId()); },
      kTrayOpenApplication, kTrayExit);
}
