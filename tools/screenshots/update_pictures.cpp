// The update dialog: downloading with a known length, pulsing without one, and its error box.
#include "gallery.h"
#include "service/locale_service_impl.h"
#include "testing/gui/find.h"
#include "testing/gui/input.h"
#include "ui/advanced_button.h"
#include "ui/dialog_frame.h"
#include "ui/frames/update/update_frame.h"

namespace gallery {
namespace {

class sample_presenter : public update::Presenter {
 public:
  void SetView(update::View*) override {}
  bool IsForcedUpdate() override { return false; }
  void StartUpdate() override {}
  void CancelUpdate() override {}
};

sample_presenter presenter;

// The dialog after its Update button was clicked, at this progress.
wxTopLevelWindow* downloading(uint64_t done, uint64_t total) {
  locale().SetLocale("en", false);
  auto* dialog = new UpdateFrame(presenter, nullptr, [] {});
  dialog->OnDownloadUpdate(done, total);
  testing_support::click(*testing_support::find_child<AdvancedButton>(
      *dialog, [](AdvancedButton& b) { return b.GetText() == "Update"; }));
  return dialog;
}

}  // namespace

std::vector<picture> update_pictures() {
  return {
      {"update_offer",
       []() -> wxTopLevelWindow* {
         locale().SetLocale("en", false);
         return new UpdateFrame(presenter, nullptr, [] {});
       }},
      {"update_progress", [] { return downloading(1048576, 3145728); }},
      {"update_pulse", [] { return downloading(1572864, 0); }},
      {"update_error",
       []() -> wxTopLevelWindow* {
         locale().SetLocale("en", false);
         return new DialogFrame("Error. Updater checksum doesnt match.", "Error!",
                                DIALOG_OK | DIALOG_OK_DEFAULT);
       }},
  };
}

}  // namespace gallery
