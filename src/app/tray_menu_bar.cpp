#include "app/tray_menu_bar.h"

#include <wx/frame.h>
#include <wx/menu.h>

#include <utility>

#include "app/tray_menu.h"
#include "core/config.h"

void AttachTrayMenuBar(wxFrame& frame, task_bar_icon::Presenter& presenter,
                       std::function<void(int id)> choose) {
  auto* menu = new wxMenu;
  FillTrayMenu(*menu, BuildTrayMenu(presenter));
  auto* bar = new wxMenuBar;
  bar->Append(menu, wxString::FromUTF8(config::APP_NAME));
  frame.SetMenuBar(bar);
  frame.Bind(wxEVT_MENU_OPEN, [menu, &presenter](wxMenuEvent& event) {
    if (event.GetMenu() == menu) FillTrayMenu(*menu, BuildTrayMenu(presenter));
    event.Skip();
  });
  frame.Bind(
      wxEVT_MENU, [choose = std::move(choose)](wxCommandEvent& event) { choose(event.GetId()); },
      kTrayOpenApplication, kTrayExit);
}
