// The restore window: the device list, and five levels deep with marks and a breadcrumb too
// long for the window, collapsed to "...".
#include <string>
#include <vector>

#include "frames/tree_presenter.h"
#include "gallery.h"
#include "service/locale_service_impl.h"
#include "ui/frames/restore/restore_frame.h"

namespace gallery {
namespace {

struct sample {
  frames_testing::tree_presenter tree;
  // The device, then each folder below it down to the one with the photos.
  std::vector<long long> levels;
};

sample& sample_tree() {
  static sample* made = [] {
    auto* s = new sample();
    frames_testing::tree_presenter& t = s->tree;
    t.username = "Anna Lindqvist";
    s->levels.push_back(t.folder("anna/MAC_Annas-MacBook", -1, 2));
    t.folder("anna/PC_Kontor", -1, 1);
    t.folder("anna/Phone", -1, 4);
    t.folder("anna/WEB_Uploads", -1, 0);
    t.file("anna/notes from the web.txt", -1, 5120);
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

RestoreFrame* browsing() {
  locale().SetLocale("en", false);
  auto* frame = new RestoreFrame(sample_tree().tree, RestoreFrame::Options());
  frame->OnCacheReady();
  return frame;
}

}  // namespace

std::vector<picture> restore_pictures() {
  return {
      {"restore_loading",
       []() -> wxTopLevelWindow* {
         locale().SetLocale("en", false);
         return new RestoreFrame(sample_tree().tree, RestoreFrame::Options());
       }},
      {"restore_devices", [] { return browsing(); }},
      {"restore_deep",
       [] {
         RestoreFrame* frame = browsing();
         // Once shown, so the columns scroll within the window's real size.
         frame->CallAfter([frame] {
           const std::vector<long long>& levels = sample_tree().levels;
           for (size_t k = 0; k < levels.size(); ++k) {
             frame->OnFolderSelected(levels[k], static_cast<unsigned>(k));
           }
         });
         return frame;
       }},
  };
}

}  // namespace gallery
