// The restore window: loading, the device list (one device with a long name), five levels deep
// with marks and a breadcrumb too long for the window, collapsed to "...", the pop-up of that
// crumb, a selected row, the header's small ring, an empty folder beside a 0-byte file and one
// crumb too long for the window on its own.
#include <wx/menu.h>
#include <wx/stattext.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frames/tree_presenter.h"
#include "gallery.h"
#include "testing/gui/input.h"
#include "testing/gui/pump.h"
#include "ui/advanced_button.h"
#include "ui/frames/restore/columns_view.h"
#include "ui/frames/restore/restore_frame.h"

namespace gallery {
namespace {

struct sample {
  frames_testing::tree_presenter tree;
  // The device, then each folder below it down to the one with the photos.
  std::vector<long long> levels;
  // The office computer, then its empty folder.
  std::vector<long long> office;
  // The phone, then its folder with a very long name.
  std::vector<long long> phone;
};

sample& sample_tree() {
  static sample* made = [] {
    auto* s = new sample();
    frames_testing::tree_presenter& t = s->tree;
    t.username = "Anna Lindqvist";
    s->levels.push_back(t.folder("anna/MAC_Annas-MacBook", -1, 2));
    s->office.push_back(t.folder("anna/PC_Kontor", -1, 1));
    s->phone.push_back(t.folder("anna/Phone", -1, 4));
    t.folder("anna/PC_The family's shared computer in the living room, upstairs by the window", -1,
             1);
    t.folder("anna/WEB_Uploads", -1, 0);
    t.file("anna/notes from the web.txt", -1, 5120);
    s->office.push_back(t.folder("anna/PC_Kontor/Tomt", s->office[0]));
    t.file("anna/PC_Kontor/empty.txt", s->office[0], 0);
    const std::string long_name =
        "anna/Phone/Camera roll from the whole summer holiday on the islands of the archipelago, "
        "with the pictures of every day from Ut\xc3\xb6 to Sandhamn and back again, 2023";
    s->phone.push_back(t.folder(long_name, s->phone[0]));
    t.file(long_name + "/IMG_0001.jpg", s->phone[1], 2097152);
    std::string path = "anna/MAC_Annas-MacBook";
    for (const char* name : {"Users", "anna", "Pictures and videos from the summer of 2023",
                             "Family trip to the archipelago, all cameras"}) {
      path += std::string("/") + name;
      s->levels.push_back(t.folder(path, s->levels.back()));
      t.file(path + "/desktop.ini", s->levels[s->levels.size() - 2], 282);
    }
    const long long photos = s->levels.back();
    t.folder(path + "/Day 1 - Ut\xc3\xb6", photos);
    t.folder(path + "/Day 2 - Sandhamn", photos);
    t.find(t.file(path + "/IMG_2041.jpg", photos, 4718592), false).marked = true;
    t.find(t.file(path + "/IMG_2042.jpg", photos, 5033164), false).marked = true;
    t.file(path + "/IMG_2043.jpg", photos, 3984588);
    t.file(path + "/MOV_0007.mp4", photos, 1288490188);
    return s;
  }();
  return *made;
}

RestoreFrame* Browsing() {
  auto* frame = new RestoreFrame(sample_tree().tree, RestoreFrame::Options());
  frame->OnCacheReady();
  return frame;
}

// Opens the folders of `levels` one below the other, once the window is shown, so the columns
// scroll within its real size; then runs `then`.
RestoreFrame* Opened(const std::vector<long long>& levels,
                     std::function<void(RestoreFrame&)> then = {}) {
  RestoreFrame* frame = Browsing();
  frame->CallAfter([frame, levels, then] {
    for (size_t k = 0; k < levels.size(); ++k)
      frame->OnFolderSelected(levels[k], static_cast<unsigned>(k));
    if (then) then(*frame);
  });
  return frame;
}

// The last column's first file row, clicked.
void SelectFile(RestoreFrame& frame) {
  for (FolderViewRow* row : frame.GetColumns().back()->GetShownRows()) {
    if (!row->GetEntry().is_folder) {
      testing_support::left_down(*row);
      return;
    }
  }
}

// The "..." crumb's pop-up, as a sheet of its items: the menu itself is shown only while the
// pointer holds it open.
wxTopLevelWindow* CrumbMenu() {
  RestoreFrame* frame = Opened(sample_tree().levels);
  frame->Show();
  std::vector<wxString> labels;
  testing_support::pump_until([&] {
    const std::vector<AdvancedButton*>& crumbs = frame->GetCrumbs();
    for (size_t k = 1; k < crumbs.size(); ++k) {
      if (crumbs[k]->IsShown() && crumbs[k]->GetText() == "...") {
        const std::unique_ptr<RestoreFrame::CrumbMenu> menu = frame->BuildCrumbMenu(k - 1);
        for (wxMenuItem* item : menu->menu().GetMenuItems())
          labels.push_back(item->GetItemLabelText());
        return true;
      }
    }
    return false;
  });
  frame->Destroy();
  sheet page(wxGetTranslation("Restore Files") + " ...");
  for (size_t k = 0; k < labels.size(); ++k)
    page.add(wxString::Format("%zu", k + 1), new wxStaticText(page.parent(), wxID_ANY, labels[k]));
  return page.done();
}

}  // namespace

std::vector<picture> restore_pictures() {
  return {
      {"restore_loading",
       []() -> wxTopLevelWindow* {
         return new RestoreFrame(sample_tree().tree, RestoreFrame::Options());
       }},
      {"restore_devices", [] { return Browsing(); }},
      {"restore_deep", [] { return Opened(sample_tree().levels); }},
      {"restore_crumb_menu", CrumbMenu},
      {"restore_selected_row", [] { return Opened(sample_tree().levels, SelectFile); }},
      {"restore_small_ring",
       [] {
         RestoreFrame* frame = Browsing();
         frame->StartSmallAnimation();
         return frame;
       }},
      {"restore_empty_folder_and_0_byte_file", [] { return Opened(sample_tree().office); }},
      {"restore_long_crumb", [] { return Opened(sample_tree().phone, SelectFile); }},
  };
}

}  // namespace gallery
